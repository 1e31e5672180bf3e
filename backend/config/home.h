#pragma once
// Finding the data directory that holds the configuration file and the user's definitions.
//
// On this platform the per-user data home is $XDG_DATA_HOME when it is an absolute path, else
// ~/.local/share (standing in for the per-user local application-data folder of desktop
// systems); the data directory is "sorrelby" below it. $SORRELBY_HOME overrides everything.
#include <optional>
#include <string>

namespace sorrelby::config {

// The data directory; it need not exist yet.
std::string home();
// The user's home directory: $HOME, else the password database; empty when unknown.
std::string userHomeDir();
// The per-user data home: the default path, unless $XDG_DATA_HOME names an absolute path.
std::string userDataDir(const std::string& userHome);
std::string xdgPath(const std::string& userHome, const std::string& defaultPath);
// The first "sorrelby" folder that exists among the shared data folders.
std::optional<std::string> xdgDataDirs(const std::string& userHome);

// $NAME and ${NAME} references replaced by the environment's values (unset ones by nothing).
std::string ExpandEnv(const std::string& text);

}  // namespace sorrelby::config
