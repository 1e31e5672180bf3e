#pragma once
// The one way sorrelby-cli opens a channel to a server's Unix-domain socket.
#include <grpcpp/grpcpp.h>

#include <memory>
#include <string>

namespace sorrelby::cli {

inline std::shared_ptr<grpc::Channel> MakeChannel(const std::string& socketPath) {
  grpc::ChannelArguments args;
  // Listings of large workspaces exceed gRPC's default 4 MB reply limit.
  args.SetMaxReceiveMessageSize(-1);
  return grpc::CreateCustomChannel("unix:" + socketPath, grpc::InsecureChannelCredentials(), args);
}

}  // namespace sorrelby::cli
