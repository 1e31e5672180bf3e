// A stand-in server for the connection tests: answers About with a version chosen by the test,
// reports scripted job states, and obeys (or refuses) Shutdown.
//   FAKE_VERSION            version text (default 0.0.4.0)
//   FAKE_SHUTDOWN_SUCCESS   "0" answers Shutdown with success false and keeps running
//   FAKE_START_DELAY_MS     waits before listening
//   FAKE_EXIT_AFTER_MS      exits with status 3 after this long
// It also lists a small canned workspace with every record kind, for looking at the client.
// Jobs: 0 done; 1 failed "boom"; 2 working for two polls, then done; others unknown.
// Job 3 works for 1,005 polls (past any old poll limit), reporting items done, then is done.
// Job 5 works, with progress, until CancelJob(5); then it fails "cancelled".
// PutFilePath answers job 10, 11 or 12 when its exclude_system_files field is absent, false or
// true; those jobs end done with the message "absent", "false" or "true" and the summary
// "2 entries added" (job 12: "2 entries added; 3 system files skipped").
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

// An unset variable gives the fallback, but one set to an empty text gives the empty text. The
// numeric settings then read as 0 through atoi.
std::string env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

// The synchronous gRPC server may run handlers on several threads at once, so the state that calls
// change is atomic. It lasts as long as the process: a test that needs job 2 or 5 working again
// needs a new server.
class FakeService final : public pb::SorrelbyService::Service {
 public:
  // Borrowed from main, which owns the server and fills this in after the start, because the
  // service has to exist before the server is built.
  grpc::Server* server = nullptr;
  std::atomic<int> polls2{0};
  std::atomic<int> polls3{0};
  std::atomic<bool> cancelled5{false};

  grpc::Status About(grpc::ServerContext*, const pb::AboutRequest*, pb::AboutResponse* resp) override {
    resp->set_version(env("FAKE_VERSION", "0.0.4.0"));
    resp->set_config("/fake/data/dir");
    return grpc::Status::OK;
  }
  grpc::Status GetStatus(grpc::ServerContext*, const pb::GetStatusRequest* req, pb::GetStatusResponse* resp) override {
    // The request's status field carries the job's number, the same number that PutFilePath and
    // PutJob hand out in their responses.
    switch (req->status()) {
      case 0: resp->set_status(pb::STATUS_TYPE_DONE); break;
      case 1:
        resp->set_status(pb::STATUS_TYPE_FAILED);
        resp->set_message("boom");
        break;
      // The count goes up before the comparison, so polls 1 and 2 answer working and poll 3
      // onwards answers done.
      case 2: resp->set_status(++polls2 <= 2 ? pb::STATUS_TYPE_WORKING : pb::STATUS_TYPE_DONE); break;
      case 3:
        // One increment per poll, kept in n so that the test and the reported count agree. Poll
        // 1005 still says working, with 1005 of 1005 items done; poll 1006 is the first to say
        // done.
        if (int n = ++polls3; n <= 1005) {
          resp->set_status(pb::STATUS_TYPE_WORKING);
          resp->set_items_done(n);
          resp->set_items_total(1005);
        } else {
          resp->set_status(pb::STATUS_TYPE_DONE);
        }
        break;
      case 5:
        if (cancelled5) {
          resp->set_status(pb::STATUS_TYPE_FAILED);
          resp->set_message("cancelled");
        } else {
          // The progress stands still at a quarter on both scales, 250 of 1000 items and 1 MiB of
          // 4 MiB, however often it is polled.
          resp->set_status(pb::STATUS_TYPE_WORKING);
          resp->set_items_done(250);
          resp->set_items_total(1000);
          resp->set_bytes_done(1 << 20);
          resp->set_bytes_total(4 << 20);
          resp->set_activity("Reading report.pdf");
        }
        break;
      case 10:
      case 11:
      case 12:
        resp->set_status(pb::STATUS_TYPE_DONE);
        resp->set_message(req->status() == 10 ? "absent" : req->status() == 11 ? "false" : "true");
        resp->set_summary(req->status() == 12 ? "2 entries added; 3 system files skipped" : "2 entries added");
        break;
      // An unknown job is told by the status value in a successful answer, not by a gRPC error.
      default: resp->set_status(pb::STATUS_TYPE_UNSPECIFIED); break;
    }
    return grpc::Status::OK;
  }
  grpc::Status ListRecords(grpc::ServerContext*, const pb::ListRecordsRequest* req,
                           pb::ListRecordsResponse* resp) override {
    // Returns the new child so that calls can nest. The parent message owns it, and adding further
    // siblings does not move it, so dir and folder stay usable below.
    auto add = [](pb::ListRecordsResponse* parent, int id, pb::RecordType typ, const char* name) {
      pb::ListRecordsResponse* child = parent->add_children();
      child->set_id(id);
      child->set_typ(typ);
      child->set_name(name);
      return child;
    };
    // An absent graph reads as the enum's default, so whatever does not name the output graph gets
    // the input tree. The ids and types in the scope are not looked at.
    if (req->scope().graph() == pb::GRAPH_TYPE_OUTPUT) {
      resp->set_id(2);
      resp->set_typ(pb::RECORD_TYPE_ROOT);
      resp->set_name("Output");
      auto* dir = add(resp, 40, pb::RECORD_TYPE_VIRTUAL_DIRECTORY, "transfer");
      auto* group = add(dir, 41, pb::RECORD_TYPE_VIRTUAL_GROUPING, "grouping");
      // The same id and name as the file in the input tree, so one record is seen in both graphs.
      add(group, 12, pb::RECORD_TYPE_FILE, "report.pdf");
      add(dir, 42, pb::RECORD_TYPE_VIRTUAL_POINTER, "pointer");
      add(dir, 43, pb::RECORD_TYPE_VIRTUAL_FILE, "manifest-sha256.txt");
      return grpc::Status::OK;
    }
    resp->set_id(1);
    resp->set_typ(pb::RECORD_TYPE_ROOT);
    // The query filters nothing here; it is only echoed in the root's name, which shows that it
    // arrived.
    resp->set_name(req->scope().has_query() ? "Input (query: " + req->scope().query() + ")" : "Input");
    auto* folder = add(resp, 10, pb::RECORD_TYPE_DIRECTORY, "fixture");
    add(folder, 11, pb::RECORD_TYPE_FILE, "notes.txt");
    add(folder, 12, pb::RECORD_TYPE_FILE, "report.pdf");
    auto* zip = add(folder, 13, pb::RECORD_TYPE_ARCHIVE, "photos.zip");
    auto* inner = add(zip, 14, pb::RECORD_TYPE_ARCHIVE_DIRECTORY, "2024");
    add(inner, 15, pb::RECORD_TYPE_ARCHIVE_FILE, "beach.jpg");
    add(inner, 16, pb::RECORD_TYPE_ARCHIVE_ARCHIVE, "more.tar.gz");
    add(resp, 20, pb::RECORD_TYPE_DIRECTORY, "letters");
    return grpc::Status::OK;
  }
  // The requested id is ignored: folders and archives get this file's details too.
  grpc::Status GetRecord(grpc::ServerContext*, const pb::GetRecordRequest* req, pb::GetRecordResponse* resp) override {
    resp->set_typ(pb::RECORD_TYPE_FILE);
    resp->set_path("/data/fixture/notes.txt");
    resp->set_size(1048576);
    // A group without a value of its own; the checksum sits one level down, so the client has
    // nested metadata to show.
    pb::Metadata* sums = resp->add_metadata();
    sums->mutable_field()->set_namespace_("sorrelby");
    sums->mutable_field()->set_name("checksums");
    pb::Metadata* sha = sums->add_children();
    sha->mutable_field()->set_namespace_("sorrelby");
    sha->mutable_field()->set_name("sha256");
    sha->mutable_field()->set_value("2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824");
    pb::Metadata* title = resp->add_metadata();
    title->mutable_field()->set_namespace_("dc");
    title->mutable_field()->set_name("title");
    title->mutable_field()->set_value("Notes");
    return grpc::Status::OK;
  }
  grpc::Status PutFilePath(grpc::ServerContext*, const pb::PutFilePathRequest* req,
                           pb::PutFilePathResponse* resp) override {
    // Presence is tested first, because reading an absent field gives false and would make jobs 10
    // and 11 look the same.
    resp->set_status(!req->has_exclude_system_files() ? 10 : req->exclude_system_files() ? 12 : 11);
    return grpc::Status::OK;
  }
  grpc::Status PutJob(grpc::ServerContext*, const pb::PutJobRequest* req, pb::PutJobResponse* resp) override {
    // A commit gets the job that fails, and other kinds get job 2. They share its poll counter, so
    // once it has answered done, a later job is done at its first poll.
    resp->set_status(req->job() == pb::JOB_TYPE_COMMIT ? 1 : 2);
    return grpc::Status::OK;
  }
  grpc::Status LinkRecords(grpc::ServerContext*, const pb::LinkRecordsRequest*, pb::LinkRecordsResponse*) override {
    return grpc::Status::OK;
  }
  grpc::Status CancelJob(grpc::ServerContext*, const pb::CancelJobRequest* req, pb::CancelJobResponse* resp) override {
    if (req->status() == 5) cancelled5 = true;
    // Tells only whether the job was number 5, so cancelling it a second time also answers true.
    resp->set_cancelled(req->status() == 5);
    return grpc::Status::OK;
  }
  grpc::Status Shutdown(grpc::ServerContext*, const pb::ShutdownRequest*, pb::ShutdownResponse* resp) override {
    if (env("FAKE_SHUTDOWN_SUCCESS", "1") == "0") {
      // The refusal is a normal answer, so the client has to read the success field and not just
      // the call's status.
      resp->set_success(false);
      return grpc::Status::OK;
    }
    resp->set_success(true);
    // Server shutdown waits for running handlers to finish, and this is one of them, so it has to
    // happen on another thread. The deadline of now cancels calls still open instead of letting
    // them run on.
    std::thread([this] { server->Shutdown(std::chrono::system_clock::now()); }).detach();
    return grpc::Status::OK;
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string sock;
  // Stopping one short of the end keeps argv[i + 1] a real argument; a trailing -sock without a
  // path counts as missing. If it is given twice, the last one wins.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "-sock") == 0) sock = argv[i + 1];
  if (sock.empty()) return 2;
  if (int delay = std::atoi(env("FAKE_START_DELAY_MS", "0").c_str()); delay > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  // The clock starts only after the start delay: with a delay of 200 and an exit after 500, the
  // process ends about 700 ms after launch.
  if (int after = std::atoi(env("FAKE_EXIT_AFTER_MS", "0").c_str()); after > 0) {
    std::thread([after] {
      std::this_thread::sleep_for(std::chrono::milliseconds(after));
      // Ends the process without destructors or exit handlers, as abruptly as a crash would.
      std::_Exit(3);
    }).detach();
  }
  ::unlink(sock.c_str());
  // Declared before the server so that it is destroyed after it; the server keeps a plain pointer
  // to the service.
  FakeService service;
  grpc::ServerBuilder builder;
  builder.AddListeningPort("unix:" + sock, grpc::InsecureServerCredentials());
  builder.RegisterService(&service);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  // The builder reports a failed start with a null pointer. Exit status 1 sets this apart from a
  // missing socket path, which is 2.
  if (!server) return 1;
  service.server = server.get();
  // Blocks until the thread started by the Shutdown handler has stopped the server.
  server->Wait();
  return 0;
}
