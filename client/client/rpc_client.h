#pragma once
// The one channel and service client to the server, and the asynchronous unary call helper:
// calls run on gRPC's callback API and their answers are delivered on the Qt event loop, to a
// context object that may have gone away meanwhile (the answer is then dropped).
#include <QCoreApplication>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <grpcpp/grpcpp.h>

#include "sorrelby/v1/sorrelby.grpc.pb.h"

namespace sorrelby::client {

namespace pb = ::sorrelby::v1;

template <class Resp>
struct Reply {
  grpc::Status status;
  Resp response;
  bool ok() const { return status.ok(); }
};

template <class Req, class Resp>
using AsyncMethod = void (pb::SorrelbyService::Stub::async::*)(grpc::ClientContext*, const Req*, Resp*,
                                                                 std::function<void(grpc::Status)>);

struct CallOptions {
  std::optional<std::chrono::milliseconds> deadline;
  bool waitForReady = false;
};

class RpcClient {
 public:
  // Connects to the Unix-domain socket at `socketPath` (setClient).
  explicit RpcClient(const QString& socketPath);
  RpcClient(const RpcClient&) = delete;
  RpcClient& operator=(const RpcClient&) = delete;

  pb::SorrelbyService::Stub* stub() { return stub_.get(); }
  const std::shared_ptr<grpc::Channel>& channel() const { return channel_; }

  // Calls sent so far, by request message name ("ListRecordsRequest"). Calls are sent from the
  // event loop's thread only.
  int callsSent(const std::string& requestName) const {
    auto it = sent_.find(requestName);
    return it == sent_.end() ? 0 : it->second;
  }
  void countCall(const std::string& requestName) { ++sent_[requestName]; }

  template <class Req, class Resp>
  void call(AsyncMethod<Req, Resp> method, const Req& request, QObject* context,
            std::function<void(Reply<Resp>)> done, CallOptions options = {}) {
    countCall(Req::descriptor()->name());
    struct Pending {
      grpc::ClientContext context;
      Req request;
      Resp response;
    };
    auto pending = std::make_shared<Pending>();
    pending->request = request;
    if (options.deadline) pending->context.set_deadline(std::chrono::system_clock::now() + *options.deadline);
    if (options.waitForReady) pending->context.set_wait_for_ready(true);
    QPointer<QObject> guard(context);
    const bool guarded = context != nullptr;
    (stub_->async()->*method)(
        &pending->context, &pending->request, &pending->response,
        [pending, guard, guarded, done = std::move(done)](grpc::Status status) mutable {
          QCoreApplication* app = QCoreApplication::instance();
          if (!app) return;
          QMetaObject::invokeMethod(
              app,
              [pending, guard, guarded, done = std::move(done), status = std::move(status)]() mutable {
                if (guarded && !guard) return;
                if (done) done(Reply<Resp>{status, std::move(pending->response)});
              },
              Qt::QueuedConnection);
        });
  }

 private:
  std::shared_ptr<grpc::Channel> channel_;
  std::unique_ptr<pb::SorrelbyService::Stub> stub_;
  std::map<std::string, int> sent_;
};

}  // namespace sorrelby::client
