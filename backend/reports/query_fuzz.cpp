// Fuzzes the query compiler: any text compiles (to a predicate that may select nothing), and
// the predicate runs on every kind of record, an absent one included.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "reports/query.h"

namespace {

using sorrelby::Meta;
using sorrelby::Record;

std::vector<Record> sampleRecords() {
  namespace v1 = ::sorrelby::v1;
  auto rec = [](v1::RecordType typ, const char* path, int64_t size, sorrelby::Forest meta) {
    Record r;
    r.typ = typ;
    r.path = path;
    r.size = size;
    r.metadata = std::move(meta);
    return r;
  };
  return {
      rec(v1::RECORD_TYPE_FILE, "a/report.pdf", 1024,
          {Meta("sorrelby", "FileModifiedTime", "2024-03-01T10:00:00Z"),
           Meta("siegfried", "identification", "",
                {Meta("pronom", "id", "fmt/276"), Meta("pronom", "mime", "application/pdf"),
                 Meta("pronom", "class", "Page Description")}),
           Meta("sorrelby", "hash", "abc"), Meta("OPEX", "Title", "")}),
      rec(v1::RECORD_TYPE_ARCHIVE_FILE, "x.zip/b.", -1, {}),
      rec(v1::RECORD_TYPE_VIRTUAL_FILE, "noext", 0,
          {Meta("sorrelby_windows", "file_information_basic", "",
                {Meta("sorrelby_windows", "LastWriteTime", "2023-12")})}),
      rec(v1::RECORD_TYPE_DIRECTORY, "d.d", 4096, {}),
      rec(v1::RECORD_TYPE_ROOT, "", 0, {}),
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<Record> records = sampleRecords();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  sorrelby::QueryFunc q = sorrelby::ParseQuery(text);
  q(nullptr);
  for (const Record& r : records) q(&r);
  std::string_view ext = sorrelby::Extension(text);
  // A view into the path it was taken from.
  if (!ext.empty() && (ext.data() < text.data() || ext.data() + ext.size() > text.data() + size))
    __builtin_trap();
  return 0;
}
