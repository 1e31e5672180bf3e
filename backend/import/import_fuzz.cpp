// Fuzzes the JSON sidecar reader: any bytes either fill the definition's slots or give an
// error, never a crash. The first byte sets how many bytes each read hands over (the reader
// must not depend on where the stream breaks) and whether a small size limit applies.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "import/import.h"

namespace {

using sorrelby::Error;
using sorrelby::Result;
using sorrelby::definitions::Field;
using sorrelby::definitions::ImportDefinition;

class bytesReader final : public sorrelby::ReadCloser {
 public:
  bytesReader(std::string_view bytes, size_t chunk) : bytes_(bytes), chunk_(chunk) {}
  Result<size_t> Read(void* buf, size_t n) override {
    size_t k = std::min({n, chunk_, bytes_.size()});
    if (k > 0) std::memcpy(buf, bytes_.data(), k);
    bytes_.remove_prefix(k);
    return k;
  }
  Error Close() override { return {}; }

 private:
  std::string_view bytes_;
  size_t chunk_;
};

ImportDefinition definition() {
  ImportDefinition d;
  d.Type = "json";
  d.Mode = "sidecarSibling";
  d.root.Namespace = "loc";
  d.root.Name = "loc";
  Field creator{"", "creator", "", {Field{"", "name", "", {}}, Field{"dc", "id", "", {}}}};
  d.root.Fields = {Field{"", "id", "", {}}, Field{"", "title", "", {}}, creator,
                   Field{"", "date", "", {}}};
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ImportDefinition def = definition();
  if (size == 0) return 0;
  std::string_view json(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t chunk = 1 + (data[0] & 0x7f) * 64;
  int64_t limit = (data[0] & 0x80) ? 64 : sorrelby::jobs::kMaxSidecarBytes;
  bytesReader in(json, chunk);
  sorrelby::jobs::importFill fill(def);
  bool tooLarge = false;
  Error err = fill.UnmarshalJSONFrom(in, limit, &tooLarge);
  if (tooLarge && static_cast<int64_t>(json.size()) <= limit) __builtin_trap();
  fill.AsMetadata();
  return 0;
}
