#pragma once
// For bench programs that time calls over the socket: a child process serves a filled store
// until it is killed, and says on `readyFd` when it listens.
#include <grpcpp/grpcpp.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "memstore/memstore.h"
#include "server/service.h"

namespace sorrelby::bench {

[[noreturn]] inline void ServeStore(std::unique_ptr<MemStore> store, const std::string& socket,
                                    int readyFd) {
  server::SorrelbyServiceServer service(std::move(store));
  grpc::ServerBuilder builder;
  builder.AddListeningPort("unix:" + socket, grpc::InsecureServerCredentials());
  builder.RegisterService(&service);
  std::unique_ptr<grpc::Server> srv = builder.BuildAndStart();
  if (!srv) _exit(3);
  if (write(readyFd, "r", 1) != 1) _exit(4);
  srv->Wait();
  _exit(0);
}

}  // namespace sorrelby::bench
