#pragma once
// Where the client keeps its server's socket and cache, and where it finds the server.
#include <QString>

namespace sorrelby::client {

struct WorkingFolder {
  QString path;   // empty when no safe folder could be made
  QString error;  // why not
};

// This client's own folder, "window-<pid>" inside a per-user folder that only this user can
// enter: $XDG_RUNTIME_DIR/sorrelby when the runtime folder is usable, otherwise
// "sorrelby-<uid>" in the system temporary folder. Both made with mode 0700; an existing
// folder must be ours and is tightened to 0700.
WorkingFolder workingFolder();
// The same rules under an explicit parent folder (`name` is the leaf to use).
WorkingFolder ensurePrivateFolder(const QString& parent, const QString& name);

QString socketPath(const QString& workingFolder);

// The folder in which the build places the client's asset files.
inline constexpr const char* kAssetFolder = "app";
// <folder of the client's executable>/data/app/assets/sorrelbyServer; when that is missing and the
// client is installed (bin/sorrelby), the package's <prefix>/lib/sorrelby/sorrelbyServer.
QString serverExecutable();

}  // namespace sorrelby::client
