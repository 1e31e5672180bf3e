// sorrelbyServer: holds the workspace in memory and serves it over gRPC.
#include <grpcpp/grpcpp.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/paths.h"
#include "config/config.h"
#include "definitions/library.h"
#include "memstore/memstore.h"
#include "server/listener.h"
#include "server/options.h"
#include "server/service.h"
#include "server/startup.h"
#include "server/tcp_token.h"

using namespace sorrelby;

#if defined(__SANITIZE_THREAD__)
// The server ends with _exit and cuts off its threads rather than joining them (see the end of
// main), so finished threads nobody joined are no leak here. Races are still reported.
extern "C" const char* __tsan_default_options() { return "report_thread_leaks=0"; }
#endif

int main(int argc, char** argv) {
  // Listings and jobs build and free hundreds of megabytes at a time; memory they free is kept
  // for the next one rather than handed back and faulted in again page by page. A reset of the
  // workspace still gives everything back (malloc_trim).
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
  if (Error err = server::SetupModule()) Fatalf("%s", err.text().c_str());

  std::string defaultTemp = UserTempDir();
  defaultTemp = defaultTemp.empty() ? "sorrelby" : defaultTemp + "/sorrelby";
  std::vector<std::string> args(argv + 1, argv + argc);
  server::ParseOutcome parsed = server::ParseOptions(args, defaultTemp);
  if (parsed.exitStatus >= 0) {
    std::fputs(parsed.message.c_str(), stderr);
    return parsed.exitStatus;
  }

  server::Listener listener = server::newSorrelbyListener(parsed.options);
  MemStore::Options storeOpts;
  storeOpts.vocabularies = definitions::ActiveVocabularySchemas;
  auto service =
      std::make_unique<server::SorrelbyServiceServer>(std::make_unique<MemStore>(storeOpts));

  grpc::ServerBuilder builder;
  int boundPort = 0;
  std::shared_ptr<grpc::ServerCredentials> credentials = grpc::InsecureServerCredentials();
  std::string tokenPath;
  if (listener.socketPath.empty()) {
    // Any local user can reach a TCP port: calls must carry the token only our user can read.
    Result<std::string> token = server::NewToken();
    if (!token) Fatalf("%s\n", token.err.text().c_str());
    tokenPath = config::DataDir() + "/server-token-" + std::to_string(parsed.options.port);
    if (Error e = server::WriteToken(tokenPath, token.value)) Fatalf("%s\n", e.text().c_str());
    credentials = grpc::experimental::LocalServerCredentials(LOCAL_TCP);
    credentials->SetAuthMetadataProcessor(server::TokenCheck(token.value));
  }
  builder.AddListeningPort(listener.grpcAddress, credentials,
                           listener.socketPath.empty() ? &boundPort : nullptr);
  builder.RegisterService(service.get());
  // The socket must not be reachable by other users: it is created while the umask
  // admits only the owner.
  mode_t old = ::umask(077);
  std::unique_ptr<grpc::Server> srv = builder.BuildAndStart();
  ::umask(old);
  if (!srv || (listener.socketPath.empty() && boundPort == 0)) {
    Fatalf("grpc server failure: listen %s: cannot open the listener\n",
           listener.display.c_str());
  }
  if (!listener.socketPath.empty()) ::chmod(listener.socketPath.c_str(), 0600);
  Logf("starting grpc server at %s\n", listener.display.c_str());
  if (!tokenPath.empty()) {
    Logf("calls need the token in %s (call metadata \"sorrelby-token\", local TCP "
         "credentials)\n", tokenPath.c_str());
  }
  service->SetServer(srv.get());
  srv->Wait();
  Logf("grpc server shutting down\n");
  service->CloseFiles();
  // Background jobs still running are cut off rather than joined.
  std::fflush(nullptr);
  _exit(0);
}
