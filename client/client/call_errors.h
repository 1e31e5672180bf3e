#pragma once
// What a failed call means in plain words. The raw transport text ("failed to connect to all
// addresses; ...") helps nobody who did not write the client; it stays for a details line.
#include <QString>
#include <grpcpp/support/status.h>

namespace sorrelby::client {

// "the server is not running (it may have stopped); restart it from the banner at the top", ...
QString plainWords(const grpc::Status& status);

}  // namespace sorrelby::client
