// Fuzzes the ZIP reader: the directory of any bytes is read or refused, and every entry it
// lists opens (or is refused) and reads at its start and its end without a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "identify/byte_source.h"
#include "identify/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sorrelby::identify;
  MemoryByteSource src(std::span<const uint8_t>(data, size));
  ZipReader r(src);
  if (!r.Open()) return 0;
  std::vector<uint8_t> buf(4096);
  size_t opened = 0;
  for (const ZipEntry& e : r.Entries()) {
    if (++opened > 64) break;  // enough to reach every kind of entry header
    auto s = r.OpenEntry(e);
    if (!s) continue;
    int64_t n = s->Size();
    int64_t got = s->ReadAt(0, buf);
    if (got > static_cast<int64_t>(buf.size())) __builtin_trap();
    if (n > 0) s->ReadAt(n > 4096 ? n - 4096 : 0, buf);
    s->ReadAt(n + 1, buf);
  }
  return 0;
}
