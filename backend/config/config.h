#pragma once
// Configuration: the data directory, the active definition lists, the archive and virus scan
// settings and the cache folder.
//
// The active lists are held here for the whole process and saved to "sorrelby.toml" in the
// data directory after every change. One lock guards them; each change and the save that
// follows it happen under that lock.
#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "config/config_file.h"
#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby::config {

// Finds the data directory and loads the configuration file (a missing or unreadable file
// gives the empty configuration). May be called again to start over (tests).
Error Setup();
// Path of the data directory that holds the configuration and the user's definitions.
std::string DataDir();
// The configuration file: the data directory joined with "sorrelby.toml".
std::string ConfigPath();
// Active labels of a definition kind, in the configuration's order; empty for other kinds.
std::vector<std::string> ActiveLabels(::sorrelby::v1::DefinitionType kind);

// Appends the label to the kind's active list unless it is there already, then saves.
// True when the list changed; false for kinds outside VOCAB to MAPPING.
bool AddActive(::sorrelby::v1::DefinitionType kind, const std::string& label);
// Removes the label from the kind's active list (keeping the others' order), then saves.
// True when the list changed.
bool RemoveActive(::sorrelby::v1::DefinitionType kind, const std::string& label);
// Removes from every list the labels for which `keep` is false, and saves if any list changed.
// `keep` runs under the configuration's lock and must not call back into this package.
bool RetainActive(
    const std::function<bool(::sorrelby::v1::DefinitionType, const std::string&)>& keep);

// Writes the configuration to ConfigPath(), creating the data directory if needed. The file is
// replaced in one step (a temporary file in the same folder renamed over it), so a failed save
// leaves the earlier file whole. Callers may ignore the error: the configuration in memory
// stays changed.
Error Save();

// The limits on reading archive entries, as the configuration file set them.
ArchiveLimits GetArchiveLimits();
// Overrides them for the rest of the run; the override is never saved (tests, tools).
void SetArchiveLimits(const ArchiveLimits& limits);

// The virus scan's database folder and limits, as the configuration file set them.
VirusScanSettings GetVirusScanSettings();
// Replaces them and saves the configuration (an error when the save failed; the settings in
// memory are changed all the same).
Error SetVirusScanSettings(const VirusScanSettings& settings);

// Where archive entries are extracted; set once at start-up.
void SetCacheDir(const std::string& dir);
std::string CacheDir();

}  // namespace sorrelby::config
