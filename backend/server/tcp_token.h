#pragma once
// The secret a server listening on TCP asks of every call. A port on 127.0.0.1 is open to
// every local user, unlike the Unix socket, whose mode keeps others out; so in TCP mode the
// server makes a random token at start, writes it to a file only its user can read, and
// refuses calls that do not carry it as the call metadata "sorrelby-token". Such a server
// speaks gRPC's local TCP credentials (grpc::experimental::LocalCredentials(LOCAL_TCP)), the
// credentials that let it look at call metadata before any handler runs.
#include <grpcpp/security/auth_metadata_processor.h>

#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"

namespace sorrelby::server {

inline constexpr std::string_view kTokenMetadata = "sorrelby-token";

// 32 random bytes as 64 hexadecimal digits.
Result<std::string> NewToken();

// Writes `token` to `path` with mode 0600, replacing an earlier file (never through a link).
Error WriteToken(const std::string& path, const std::string& token);

// Refuses (UNAUTHENTICATED) a call whose "sorrelby-token" is not `token`.
std::shared_ptr<grpc::AuthMetadataProcessor> TokenCheck(std::string token);

}  // namespace sorrelby::server
