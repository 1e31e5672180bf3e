#pragma once
// The client's link to its server: starts sorrelbyServer as a child process, connects over the
// Unix-domain socket, probes it with About until it answers with the accepted version, and
// stops it again when the window closes.
#include <QObject>
#include <QProcess>
#include <QString>
#include <functional>
#include <memory>

#include "client/rpc_client.h"

namespace sorrelby::client {

inline constexpr const char* kAcceptedVersion = "0.0.4.0";

struct StartResult {
  bool ok = false;
  QString error;  // why the start failed, for the error frame's detail
};

struct ConnectionOptions {
  QString serverPath;     // default: serverExecutable()
  QString workingFolder;  // default: workingFolder()
  int probeAttempts = 50;
  int probeDeadlineMs = 150;
  int probeGapMs = 30;
};

class Connection : public QObject {
  Q_OBJECT
 public:
  using Options = ConnectionOptions;
  explicit Connection(Options options = {}, QObject* parent = nullptr);
  ~Connection() override;

  // Starts the server and probes it; `done` runs once on the event loop.
  void startUp(std::function<void(StartResult)> done);
  // Asks the server to stop (1 s deadline) and kills it if that fails; never fails itself.
  void shutdown(std::function<void()> done = {});

  RpcClient* client() const { return client_.get(); }
  QString dataDirectory() const { return dataDirectory_; }
  QString socketPath() const { return socketPath_; }
  QString workingFolder() const { return options_.workingFolder; }
  bool serverRunning() const;

 signals:
  // The server process ended without being asked to (crash, killed from outside).
  void serverLost(const QString& description);

 private:
  void setClient(const QString& socket);
  void probe(int attempt);
  void finishStart(StartResult result);
  void kill();

  Options options_;
  QString socketPath_;
  QString dataDirectory_;
  QProcess* process_ = nullptr;
  std::unique_ptr<RpcClient> client_;
  std::function<void(StartResult)> startDone_;
  bool stopping_ = false;
};

}  // namespace sorrelby::client
