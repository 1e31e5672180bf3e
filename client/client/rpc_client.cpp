#include "client/rpc_client.h"

namespace sorrelby::client {

RpcClient::RpcClient(const QString& socketPath) {
  grpc::ChannelArguments args;
  // The server is started together with the client; retry a refused connection quickly so the
  // start-up probe is not held up by gRPC's default one-second reconnect back-off.
  args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, 20);
  args.SetInt(GRPC_ARG_MIN_RECONNECT_BACKOFF_MS, 20);
  args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, 500);
  // Listings of a large workspace exceed gRPC's default 4 MB limit on replies.
  args.SetMaxReceiveMessageSize(-1);
  channel_ = grpc::CreateCustomChannel("unix:" + socketPath.toStdString(), grpc::InsecureChannelCredentials(), args);
  stub_ = pb::SorrelbyService::NewStub(channel_);
}

}  // namespace sorrelby::client
