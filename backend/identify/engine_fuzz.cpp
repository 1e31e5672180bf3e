// Fuzzes the signature matcher: any bytes, under a name whose extension is picked by the last
// byte, are identified against the bundled signatures (byte signatures, containers and the text
// check) and always give at least one answer.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "identify/byte_source.h"
#include "identify/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sorrelby::identify;
  static const EngineResult loaded = Engine::LoadBundled();
  if (!loaded) __builtin_trap();
  static constexpr std::string_view kNames[] = {
      "file", "a.doc", "a.docx", "a.zip", "a.pdf", "a.txt", "a.xml", "a.jpg",
      "a.png", "a.xls", "a.odt", "a.epub", "a.tif", "a.html", "a.msg", "a.",
  };
  std::string_view name = size == 0 ? kNames[0] : kNames[data[size - 1] % std::size(kNames)];
  MemoryByteSource src(std::span<const uint8_t>(data, size));
  if (loaded.engine->Identify(name, src).empty()) __builtin_trap();
  return 0;
}
