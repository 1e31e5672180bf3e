/*
 * Finds the places the client depends on: a private folder for this window, the socket inside it
 * and the server program. workingFolder applies ensurePrivateFolder twice, first to the per-user
 * folder and then to the window's own folder in it.
 */
#include "client/launch_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace sorrelby::client {

WorkingFolder ensurePrivateFolder(const QString& parent, const QString& name) {
  const QString path = QDir(parent).filePath(name);
  const QByteArray native = QFile::encodeName(path);
  // An existing folder is accepted here and has to pass the checks below.
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
    return {{}, QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)))};
  }
  struct stat st {};
  // lstat does not follow a symbolic link, so a link under this name fails the folder check even
  // if it points to a folder.
  if (::lstat(native.constData(), &st) != 0) {
    return {{}, QStringLiteral("cannot inspect %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)))};
  }
  if (!S_ISDIR(st.st_mode)) return {{}, QStringLiteral("%1 is not a folder").arg(path)};
  if (st.st_uid != ::geteuid()) return {{}, QStringLiteral("%1 belongs to another user").arg(path)};
  // Any group or other permission triggers the change: 0755 & 077 leaves 055, so the mode is set
  // to 0700.
  if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) {
    return {{}, QStringLiteral("cannot restrict %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)))};
  }
  return {path, {}};
}

WorkingFolder workingFolder() {
  WorkingFolder base;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo(runtime).isDir() && QFileInfo(runtime).isWritable()) {
    base = ensurePrivateFolder(runtime, QStringLiteral("sorrelby"));
  }
  // Also reached when the runtime folder exists but the private folder in it could not be made.
  if (base.path.isEmpty()) base = ensurePrivateFolder(QDir::tempPath(), QStringLiteral("sorrelby-%1").arg(::geteuid()));
  if (base.path.isEmpty()) return base;
  // One folder per client: a second window must not take over the first one's socket and
  // cache, nor stop its server when it closes.
  return ensurePrivateFolder(base.path, QStringLiteral("window-%1").arg(QCoreApplication::applicationPid()));
}

QString socketPath(const QString& workingFolder) { return QDir(workingFolder).filePath(QStringLiteral("sorrelby.sock")); }

QString serverExecutable() {
  QDir dir(QCoreApplication::applicationDirPath());
  const QString asset = dir.filePath(QStringLiteral("data/%1/assets/sorrelbyServer").arg(QLatin1String(kAssetFolder)));
  const QString installed = QDir::cleanPath(dir.filePath(QStringLiteral("../lib/sorrelby/sorrelbyServer")));
  // If neither file exists the asset path is returned, and startUp then names it in its error.
  return !QFileInfo::exists(asset) && QFileInfo::exists(installed) ? installed : asset;
}

}  // namespace sorrelby::client
