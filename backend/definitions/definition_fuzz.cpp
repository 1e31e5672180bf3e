// Fuzzes the definition readers (the text pre-passes and the TOML decoding of each kind). The
// first byte picks the kind, the rest is the file. Any text decodes, and what the server writes
// for a definition reads back as the same definition (a saved file must mean what was saved).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "definitions/checklist.h"
#include "definitions/import_definition.h"
#include "definitions/mapping_definition.h"
#include "definitions/table_definition.h"
#include "definitions/vocab.h"

namespace {

using namespace sorrelby::definitions;

// Decodes, writes, decodes the written text and writes again: both texts must agree.
template <typename Def, typename Use>
void roundTrip(std::string_view text, Use use) {
  Def d = Def::FromBytes(text);
  use(d);
  std::string saved = d.ToBytes();
  Def back = Def::FromBytes(saved);
  if (back.ToBytes() != saved) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0: roundTrip<VocabDefinition>(text, [](const VocabDefinition& d) { d.Schemas(); }); break;
    case 1: roundTrip<ImportDefinition>(text, [](const ImportDefinition& d) { d.AsMetadata(); }); break;
    case 2: roundTrip<MappingDefinition>(text, [](const MappingDefinition& d) { d.Pairs(); }); break;
    case 3:
      roundTrip<TableDefinition>(text, [](const TableDefinition& d) {
        d.AsResponse();
        d.FieldPaths();
        d.RecordKinds();
      });
      break;
    case 4:
      roundTrip<ChecklistDefinition>(text, [](const ChecklistDefinition& d) {
        d.AsResponse();
        for (const ChecklistStep& s : d.Steps) ChecklistJob(s.Action);
      });
      break;
  }
  return 0;
}
