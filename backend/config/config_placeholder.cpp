// Stand-in until the configuration file lands: no data directory, nothing active.
#include <mutex>

#include "config/config.h"

namespace sorrelby::config {
namespace {
std::mutex mu;
std::string cacheDir;
}  // namespace

Error Setup() { return {}; }
std::string DataDir() { return {}; }
std::vector<std::string> ActiveLabels(::sorrelby::v1::DefinitionType) { return {}; }
void SetCacheDir(const std::string& dir) {
  std::lock_guard lock(mu);
  cacheDir = dir;
}
std::string CacheDir() {
  std::lock_guard lock(mu);
  return cacheDir;
}

}  // namespace sorrelby::config
