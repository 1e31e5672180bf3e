// Fuzzes the configuration reader: any bytes give a configuration, and what is written for it
// reads back as the same lists (a save must never lose or change an active label).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/config_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sorrelby::config;
  Config c = ConfigFromBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string saved = ConfigToBytes(c);
  Config again = ConfigFromBytes(saved);
  for (int kind = 0; kind <= 8; ++kind) {
    auto k = static_cast<::sorrelby::v1::DefinitionType>(kind);
    const auto* a = c.List(k);
    const auto* b = again.List(k);
    if ((a == nullptr) != (b == nullptr) || (a != nullptr && *a != *b)) __builtin_trap();
  }
  return 0;
}
