// A stand-in server for the connection tests: answers About with a version chosen by the test,
// reports scripted job states, and obeys (or refuses) Shutdown.
//   FAKE_VERSION            version text (default 0.0.4.0)
//   FAKE_SHUTDOWN_SUCCESS   "0" answers Shutdown with success false and keeps running
//   FAKE_START_DELAY_MS     waits before listening
//   FAKE_EXIT_AFTER_MS      exits with status 3 after this long
// Jobs: 0 done; 1 failed "boom"; 2 working for two polls, then done; others unknown.
#include <grpcpp/grpcpp.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "sorrelby/v1/sorrelby.grpc.pb.h"

namespace pb = sorrelby::v1;

namespace {

std::string env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

class FakeService final : public pb::SorrelbyService::Service {
 public:
  grpc::Server* server = nullptr;
  std::atomic<int> polls2{0};

  grpc::Status About(grpc::ServerContext*, const pb::AboutRequest*, pb::AboutResponse* resp) override {
    resp->set_version(env("FAKE_VERSION", "0.0.4.0"));
    resp->set_config("/fake/data/dir");
    return grpc::Status::OK;
  }
  grpc::Status GetStatus(grpc::ServerContext*, const pb::GetStatusRequest* req, pb::GetStatusResponse* resp) override {
    switch (req->status()) {
      case 0: resp->set_status(pb::STATUS_TYPE_DONE); break;
      case 1:
        resp->set_status(pb::STATUS_TYPE_FAILED);
        resp->set_message("boom");
        break;
      case 2: resp->set_status(++polls2 <= 2 ? pb::STATUS_TYPE_WORKING : pb::STATUS_TYPE_DONE); break;
      default: resp->set_status(pb::STATUS_TYPE_UNSPECIFIED); break;
    }
    return grpc::Status::OK;
  }
  grpc::Status Shutdown(grpc::ServerContext*, const pb::ShutdownRequest*, pb::ShutdownResponse* resp) override {
    if (env("FAKE_SHUTDOWN_SUCCESS", "1") == "0") {
      resp->set_success(false);
      return grpc::Status::OK;
    }
    resp->set_success(true);
    std::thread([this] { server->Shutdown(std::chrono::system_clock::now()); }).detach();
    return grpc::Status::OK;
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string sock;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "-sock") == 0) sock = argv[i + 1];
  if (sock.empty()) return 2;
  if (int delay = std::atoi(env("FAKE_START_DELAY_MS", "0").c_str()); delay > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  if (int after = std::atoi(env("FAKE_EXIT_AFTER_MS", "0").c_str()); after > 0) {
    std::thread([after] {
      std::this_thread::sleep_for(std::chrono::milliseconds(after));
      std::_Exit(3);
    }).detach();
  }
  ::unlink(sock.c_str());
  FakeService service;
  grpc::ServerBuilder builder;
  builder.AddListeningPort("unix:" + sock, grpc::InsecureServerCredentials());
  builder.RegisterService(&service);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  if (!server) return 1;
  service.server = server.get();
  server->Wait();
  return 0;
}
