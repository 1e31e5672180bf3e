#pragma once
// Prepares the cache folder and works out the address the gRPC server listens on.
#include <string>

#include "server/options.h"

namespace sorrelby::server {

struct Listener {
  std::string grpcAddress;  // as gRPC takes it: "unix:/path" or "localhost:port"
  std::string display;      // as the start-up log line shows it
  std::string socketPath;   // empty for TCP
};

// Empties and re-creates <temp>/_cache and records it as the configuration's cache folder;
// for a socket, removes a stale socket file and creates the socket's folder.
Listener newSorrelbyListener(const Options& opts);

}  // namespace sorrelby::server
