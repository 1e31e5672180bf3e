#pragma once
// Import of JSON sidecar metadata: each sidecar fills its own copy of an import definition's
// field tree, which is then appended to the records that share the sidecar's name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "definitions/import_definition.h"
#include "metadata/meta.h"
#include "sorrelby/v1/sorrelby.pb.h"
#include "store/read_closer.h"
#include "store/store.h"

namespace sorrelby::jobs {

// Sidecars larger than this are refused rather than read whole.
inline constexpr int64_t kMaxSidecarBytes = 64'000'000;  // 64 MB in the decimal units sizes are shown in

// One sidecar's copy of the definition, its nodes numbered in pre-order as slots (the root
// is 0). Copies are independent.
class importFill {
 public:
  explicit importFill(definitions::ImportDefinition def);
  importFill(const importFill& o) : importFill(o.def_) {}
  importFill& operator=(const importFill&) = delete;

  // The pre-order number of the first node named `key` exactly, or -1.
  int getFieldIdx(std::string_view key) const;
  void setField(int idx, std::string value);
  // Reads one JSON document from the stream, token by token, into the slots: a key selects
  // the first node of that name (at any depth of the document); the first scalar after it
  // fills the slot unless its text is empty (strings without quotes, numbers as written,
  // true, false, null). A stream longer than `limit` bytes is refused without reading on
  // (`tooLarge` then set).
  Error UnmarshalJSONFrom(ReadCloser& in, int64_t limit = kMaxSidecarBytes,
                          bool* tooLarge = nullptr);
  // The filled tree as metadata (the vocabulary rule).
  Forest AsMetadata() const { return def_.AsMetadata(); }

 private:
  definitions::ImportDefinition def_;
  std::vector<definitions::Field*> slots_;
};

// The import job with a chosen sidecar size limit (Import uses kMaxSidecarBytes).
Error importSidecars(Store& store, const v1::Scope* scope, const std::string& label,
                     int64_t limit);

// The JOB_TYPE_IMPORT job: reads the JSON sidecars of the scope with the IMPORT definition
// `label` and appends the filled tree to each sidecar's siblings. The sidecars are the files
// of the scope whose names end in ".json" (any case); other files are not read. A sidecar
// that is not JSON fails the job with "sidecar PATH: " and the parser's text. `scope` may be
// null (nothing happens).
Error Import(Store& store, const v1::Scope* scope, const std::string& label);

}  // namespace sorrelby::jobs
