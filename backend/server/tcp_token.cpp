/*
 * Makes a random token, stores it in a file for the user and checks it on incoming calls. The same
 * string has to reach WriteToken and TokenCheck, because the processor compares it byte for byte.
 * The file ends in a newline that is not part of the token, so a reader strips it before sending.
 */
#include "server/tcp_token.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

namespace sorrelby::server {
namespace {

class Checker final : public grpc::AuthMetadataProcessor {
 public:
  explicit Checker(std::string token) : token_(std::move(token)) {}
  bool IsBlocking() const override { return false; }

  grpc::Status Process(const InputMetadata& metadata, grpc::AuthContext*,
                       OutputMetadata* consumed, OutputMetadata*) override {
    auto it = metadata.find(grpc::string_ref(kTokenMetadata.data(), kTokenMetadata.size()));
    if (it != metadata.end() && same(std::string_view(it->second.data(), it->second.size()))) {
      // Metadata listed as consumed is taken out of what the handler sees, so the token goes no
      // further than this check.
      consumed->insert({std::string(kTokenMetadata), std::string(it->second.data(), it->second.size())});
      return grpc::Status::OK;
    }
    return grpc::Status(grpc::StatusCode::UNAUTHENTICATED,
                        "this server takes calls only with its token (call metadata "
                        "\"sorrelby-token\"); its user finds it in the file named at its start");
  }

 private:
  // Takes as long for every wrong token of the right length.
  bool same(std::string_view given) const {
    // Equal lengths also keep the index into token_ below in range.
    if (given.size() != token_.size()) return false;
    unsigned char diff = 0;
    // Differing bits pile up in diff and the loop has no early exit, so one wrong byte anywhere
    // leaves it nonzero.
    for (size_t i = 0; i < given.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ token_[i]);
    return diff == 0;
  }

  std::string token_;
};

}  // namespace

Result<std::string> NewToken() {
  unsigned char bytes[32];
  size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
    // resumes at offset `got` until all 32 are filled.
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error("cannot make a token: " + ErrnoText(errno));
    }
    got += static_cast<size_t>(n);
  }
  static const char hex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    // High half first: the byte 0xA7 becomes "a7".
    token += hex[b >> 4];
    token += hex[b & 15];
  }
  return token;
}

Error WriteToken(const std::string& path, const std::string& token) {
  ::unlink(path.c_str());  // a file or link left by an earlier server
  // O_EXCL fails if anything exists at the path, hence the unlink before it. The mode counts only
  // when open creates the file.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Error("cannot write the token to " + path + ": " + ErrnoText(errno));
  std::string line = token + "\n";
  bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  // Saved before close, which may change errno.
  int err = errno;
  ::close(fd);
  if (!ok) return Error("cannot write the token to " + path + ": " + ErrnoText(err));
  return Error();
}

std::shared_ptr<grpc::AuthMetadataProcessor> TokenCheck(std::string token) {
  return std::make_shared<Checker>(std::move(token));
}

}  // namespace sorrelby::server
