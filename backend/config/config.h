#pragma once
// Configuration: the data directory, the active definition lists and the cache folder.
#include <string>
#include <vector>

#include "common/error.h"
#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby::config {

// Finds the data directory and loads (or creates) the configuration file.
Error Setup();
// Path of the data directory that holds the configuration and the user's definitions.
std::string DataDir();
// Active labels of a definition kind, in the configuration's order; empty for other kinds.
std::vector<std::string> ActiveLabels(::sorrelby::v1::DefinitionType kind);
// Where archive entries are extracted; set once at start-up.
void SetCacheDir(const std::string& dir);
std::string CacheDir();

}  // namespace sorrelby::config
