/*
 * Runs the server as a child process and holds the one client that talks to it. startUp settles
 * the paths, starts the process and then probes with About until an answer, a failure or the last
 * attempt ends the start through finishStart. startDone_ is set only while a start is under way,
 * and late replies, timers and the exit handler check it to tell whether they still matter.
 * stopping_ marks an exit as wanted, so it must be set before the process is asked to end or
 * killed.
 */
#include "client/connection.h"

#include <QFileInfo>
#include <QTimer>
#include <csignal>
#include <sys/prctl.h>
#include <utility>

#include "client/launch_paths.h"

namespace sorrelby::client {

Connection::Connection(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {}

Connection::~Connection() {
  // Setting stopping_ first keeps the exit handler from emitting serverLost out of a
  // half-destroyed object. The wait, at most 2 s, lets the child end before its QProcess is
  // deleted.
  if (process_ && process_->state() != QProcess::NotRunning) {
    stopping_ = true;
    process_->kill();
    process_->waitForFinished(2000);
  }
}

bool Connection::serverRunning() const { return process_ && process_->state() != QProcess::NotRunning; }

void Connection::startUp(std::function<void(StartResult)> done) {
  startDone_ = std::move(done);
  if (options_.serverPath.isEmpty()) options_.serverPath = serverExecutable();
  if (options_.workingFolder.isEmpty()) {
    WorkingFolder folder = client::workingFolder();
    if (folder.path.isEmpty()) {
      // Reported from the event loop, so the caller gets control back before `done` runs.
      QTimer::singleShot(0, this, [this, error = folder.error] { finishStart({false, error}); });
      return;
    }
    options_.workingFolder = folder.path;
  }
  socketPath_ = client::socketPath(options_.workingFolder);

  const QFileInfo exe(options_.serverPath);
  if (!exe.isFile() || !exe.isExecutable()) {
    const QString error = QStringLiteral("server program not found: %1").arg(options_.serverPath);
    QTimer::singleShot(0, this, [this, error] { finishStart({false, error}); });
    return;
  }

  process_ = new QProcess(this);
  process_->setProgram(options_.serverPath);
  process_->setArguments({QStringLiteral("-sock"), socketPath_, QStringLiteral("-temp"), options_.workingFolder});
  // The server logs to standard error; pass it through rather than buffering it here.
  process_->setProcessChannelMode(QProcess::ForwardedChannels);
  // If the client dies without stopping it, the server must not live on holding the workspace.
  process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
  // An exit during the start ends it at once with the reason, instead of using up the remaining
  // probes. Once startDone_ is empty, the same exit is reported as serverLost.
  connect(process_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
    if (stopping_) return;
    const QString description = status == QProcess::CrashExit
                                    ? QStringLiteral("the server stopped unexpectedly")
                                    : QStringLiteral("the server stopped with exit code %1").arg(code);
    if (startDone_) {
      finishStart({false, description});
      return;
    }
    emit serverLost(description);
  });
  process_->start();
  // A program that fails to start never emits finished, so the failure has to be reported here.
  if (!process_->waitForStarted(5000)) {
    const QString error = QStringLiteral("cannot start %1: %2").arg(options_.serverPath, process_->errorString());
    QTimer::singleShot(0, this, [this, error] { finishStart({false, error}); });
    return;
  }
  // The socket need not exist yet: the channel connects when the first call needs it.
  setClient(socketPath_);
  probe(0);
}

void Connection::setClient(const QString& socket) {
  Q_ASSERT(!client_);
  client_ = std::make_unique<RpcClient>(socket);
}

// With the defaults, an attempt takes up to 150 ms and is followed by a 30 ms gap, so 50 attempts
// give up after about 9 s.
void Connection::probe(int attempt) {
  // The server may have exited while the retry timer was pending, which already ended the start.
  if (!startDone_) return;
  if (attempt >= options_.probeAttempts) {
    // Comes before finishStart, so that stopping_ is set and the server's exit is not reported as
    // a loss.
    shutdown();
    finishStart({false, QStringLiteral("the server did not answer")});
    return;
  }
  CallOptions opts;
  opts.deadline = std::chrono::milliseconds(options_.probeDeadlineMs);
  opts.waitForReady = true;  // a socket that is not there yet counts against the deadline, not at once
  client_->call<pb::AboutRequest, pb::AboutResponse>(
      &pb::SorrelbyService::Stub::async::About, pb::AboutRequest{}, this,
      [this, attempt](Reply<pb::AboutResponse> reply) {
        if (!startDone_) return;
        if (!reply.ok()) {
          QTimer::singleShot(options_.probeGapMs, this, [this, attempt] { probe(attempt + 1); });
          return;
        }
        const QString version = QString::fromStdString(reply.response.version());
        if (version != QLatin1String(kAcceptedVersion)) {
          shutdown();
          finishStart({false, QStringLiteral("the server has version %1, expected %2")
                                  .arg(version, QLatin1String(kAcceptedVersion))});
          return;
        }
        dataDirectory_ = QString::fromStdString(reply.response.config());
        finishStart({true, {}});
      },
      opts);
}

// The callback is moved out and the member cleared before the call, so a second result finds
// nothing to run and `done` is called once at most.
void Connection::finishStart(StartResult result) {
  auto done = std::move(startDone_);
  startDone_ = nullptr;
  if (done) done(std::move(result));
}

void Connection::kill() {
  if (process_ && process_->state() != QProcess::NotRunning) process_->kill();
}

void Connection::shutdown(std::function<void()> done) {
  stopping_ = true;
  if (!client_) {
    kill();
    if (done) QTimer::singleShot(0, this, std::move(done));
    return;
  }
  CallOptions opts;
  opts.deadline = std::chrono::milliseconds(1000);
  client_->call<pb::ShutdownRequest, pb::ShutdownResponse>(
      &pb::SorrelbyService::Stub::async::Shutdown, pb::ShutdownRequest{}, this,
      [this, done = std::move(done)](Reply<pb::ShutdownResponse> reply) mutable {
        // With no confirmed stop, or no process left to wait for, there is nothing to give time
        // to; kill() does nothing if the process has already ended.
        if (!reply.ok() || !reply.response.success() || !process_ ||
            process_->state() == QProcess::NotRunning) {
          kill();
          if (done) done();
          return;
        }
        // The server stops on a task of its own; give it a second before forcing it.
        auto finish = std::make_shared<std::function<void()>>(std::move(done));
        // Both the exit and the timer run this. They share `finish`, and whichever comes first
        // empties it, so `done` runs once; the later one finds the process ended or kills it.
        auto once = [this, finish] {
          kill();
          if (*finish) std::exchange(*finish, nullptr)();
        };
        connect(process_, &QProcess::finished, this, once);
        QTimer::singleShot(1000, this, once);
      },
      opts);
}

}  // namespace sorrelby::client
