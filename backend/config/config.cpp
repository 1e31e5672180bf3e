/*
 * Keeps one configuration in memory for the process and writes it back to disk as it changes.
 * Setup finds the folder, resets the state and loads the file, so it has to run before the lists
 * are read or changed. Readers get copies made under the mutex, and a change to a list is saved
 * while the mutex is still held. The override of the archive limits and the cache folder sit
 * beside the configuration and are never written to the file.
 */
#include "config/config.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "common/log.h"
#include "config/atomic_file.h"
#include "config/config_file.h"
#include "config/home.h"

namespace sorrelby::config {

namespace v1 = ::sorrelby::v1;
namespace fs = std::filesystem;

namespace {

// Guards everything below. Saves happen under it so that the file follows the changes in order.
std::mutex mu;
std::string homePath;
std::string configPath;
Config current;
std::string cacheDir;
std::optional<ArchiveLimits> limitsOverride;  // set by SetArchiveLimits, never saved

std::string joinPath(const std::string& dir, const char* name) {
  if (dir.empty()) return name;
  return (fs::path(dir) / name).string();
}

// The caller must already hold mu; std::mutex is not recursive, so taking it again here would
// deadlock.
Error saveLocked() {
  std::error_code ec;
  // With an empty homePath there is no folder to create: joinPath then gave the bare file name,
  // relative to the working directory.
  if (!homePath.empty()) {
    fs::create_directories(homePath, ec);
    if (ec) return Error("create " + homePath + ": " + ec.message());
  }
  return WriteFileAtomic(configPath, ConfigToBytes(current));
}

// For changes that report only whether a list changed. After a failure the change stays in memory,
// and the next successful save writes it too.
void saveQuietly() {
  if (Error err = saveLocked()) Logf("configuration not saved: %s\n", err.text().c_str());
}

}  // namespace

Error Setup() {
  std::string dir = home();
  std::lock_guard lock(mu);
  homePath = dir;
  configPath = joinPath(homePath, "sorrelby.toml");
  // Start from the defaults, so that a missing file does not leave values from an earlier Setup in
  // place.
  current = Config{};
  limitsOverride.reset();
  std::ifstream in(configPath, std::ios::binary);
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    if (in.good() || in.eof()) current = ConfigFromBytes(text.str());
  }
  return {};
}

std::string DataDir() {
  std::lock_guard lock(mu);
  return homePath;
}

std::string ConfigPath() {
  std::lock_guard lock(mu);
  return configPath;
}

std::vector<std::string> ActiveLabels(v1::DefinitionType kind) {
  std::lock_guard lock(mu);
  const auto* list = current.List(kind);
  return list == nullptr ? std::vector<std::string>{} : *list;
}

bool AddActive(v1::DefinitionType kind, const std::string& label) {
  std::lock_guard lock(mu);
  auto* list = current.List(kind);
  // An unknown kind and a label already in the list both end here, without a save.
  if (list == nullptr || std::find(list->begin(), list->end(), label) != list->end()) {
    return false;
  }
  list->push_back(label);
  saveQuietly();
  return true;
}

bool RemoveActive(v1::DefinitionType kind, const std::string& label) {
  std::lock_guard lock(mu);
  auto* list = current.List(kind);
  if (list == nullptr) return false;
  auto it = std::find(list->begin(), list->end(), label);
  if (it == list->end()) return false;
  list->erase(it);
  saveQuietly();
  return true;
}

bool RetainActive(const std::function<bool(v1::DefinitionType, const std::string&)>& keep) {
  std::lock_guard lock(mu);
  bool changed = false;
  // Counts through the enum's numbers, so the kinds from VOCAB to MAPPING must stay contiguous and
  // each have a list; the pointer from List is used without a null check.
  for (int k = v1::DEFINITION_TYPE_VOCAB; k <= v1::DEFINITION_TYPE_MAPPING; ++k) {
    auto kind = static_cast<v1::DefinitionType>(k);
    auto* list = current.List(kind);
    auto end = std::remove_if(list->begin(), list->end(),
                              [&](const std::string& l) { return !keep(kind, l); });
    if (end != list->end()) {
      list->erase(end, list->end());
      changed = true;
    }
  }
  if (changed) saveQuietly();
  return changed;
}

Error Save() {
  std::lock_guard lock(mu);
  return saveLocked();
}

ArchiveLimits GetArchiveLimits() {
  std::lock_guard lock(mu);
  // The override replaces the whole set of limits; its fields are not merged with those from the
  // file.
  return limitsOverride ? *limitsOverride : current.archives;
}

void SetArchiveLimits(const ArchiveLimits& limits) {
  std::lock_guard lock(mu);
  limitsOverride = limits;
}

VirusScanSettings GetVirusScanSettings() {
  std::lock_guard lock(mu);
  return current.virusScan;
}

Error SetVirusScanSettings(const VirusScanSettings& settings) {
  std::lock_guard lock(mu);
  current.virusScan = settings;
  return saveLocked();
}

void SetCacheDir(const std::string& dir) {
  std::lock_guard lock(mu);
  cacheDir = dir;
}

std::string CacheDir() {
  std::lock_guard lock(mu);
  return cacheDir;
}

}  // namespace sorrelby::config
