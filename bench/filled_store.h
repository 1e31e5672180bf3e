#pragma once
// A filled store for the bench programs: records shaped as adding a collection makes them, and a
// child process that serves such a store over the socket until it is killed (it says on
// `readyFd` when it listens).
#include <grpcpp/grpcpp.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "memstore/memstore.h"
#include "server/service.h"

namespace sorrelby::bench {

// The folder /home/user/collection/NAME.
inline Record folderRecord(const std::string& name) {
  Record r;
  r.typ = v1::RECORD_TYPE_DIRECTORY;
  r.path = "/home/user/collection/" + name;
  r.metadata.emplace_back(SorrelbyNamespace, "input_name", name);
  return r;
}

// The file number `i` of that folder, "file<i>.txt", of 1000 + i bytes.
inline Record fileRecord(const std::string& folder, int i) {
  Record r;
  r.typ = v1::RECORD_TYPE_FILE;
  std::string name = "file" + std::to_string(i) + ".txt";
  r.path = "/home/user/collection/" + folder + "/" + name;
  r.size = 1000 + i;
  r.metadata.emplace_back(SorrelbyNamespace, "input_name", name);
  return r;
}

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
