#pragma once
// The real server for a client test: started in a working folder of the test's own, stopped at
// the end. Header only, for the test programs.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <memory>
#include <optional>

#include "client/connection.h"

namespace sorrelby::testing {

// The server the client tests run: the build's copy among the client's assets, unless
// $SORRELBY_SERVER names another. Empty when it is not built, so the test can skip.
inline QString realServerPath() {
  const QString server = qEnvironmentVariableIsEmpty("SORRELBY_SERVER") ? QStringLiteral(SORRELBY_SERVER_ASSET)
                                                                          : qEnvironmentVariable("SORRELBY_SERVER");
  return QFileInfo(server).isExecutable() ? server : QString();
}

// Writes `bytes` to `path`, making its folders.
inline bool writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Starts the server at `serverPath` working in `folder` (made if missing) and waits up to
// `waitMs` for it to answer. Returns the connection, or none with `error` saying why.
inline std::unique_ptr<client::Connection> startRealServer(const QString& serverPath, const QString& folder,
                                                           int waitMs, QString* error) {
  client::ConnectionOptions options;
  options.serverPath = serverPath;
  options.workingFolder = folder;
  if (!QDir().mkpath(folder)) {
    *error = QStringLiteral("cannot make ") + folder;
    return nullptr;
  }
  auto connection = std::make_unique<client::Connection>(options);
  std::optional<client::StartResult> started;
  connection->startUp([&](client::StartResult r) { started = r; });
  if (!QTest::qWaitFor([&] { return started.has_value(); }, waitMs)) {
    *error = QStringLiteral("the server did not answer in time");
    return nullptr;
  }
  if (!started->ok) {
    *error = started->error;
    return nullptr;
  }
  return connection;
}

// Asks the server to shut down and waits up to 5 s; true when it is down.
inline bool stopRealServer(client::Connection* connection) {
  if (!connection) return true;
  bool down = false;
  connection->shutdown([&] { down = true; });
  return QTest::qWaitFor([&] { return down; }, 5000);
}

}  // namespace sorrelby::testing
