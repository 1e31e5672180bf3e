#include "server/listener.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "common/paths.h"
#include "config/config.h"

namespace sorrelby::server {

namespace fs = std::filesystem;

Listener newSorrelbyListener(const Options& opts) {
  std::error_code ec;
  std::string cache = (fs::path(opts.temp) / "_cache").string();
  config::SetCacheDir(cache);
  // remove_all does not follow a symbolic link: a linked _cache loses the link, not its target.
  fs::remove_all(cache, ec);
  MakePrivateDirs(cache);

  Listener l;
  if (!opts.sock.empty()) {
    struct stat st{};
    // Only a stale socket is removed: a regular file at that path is the user's.
    if (::lstat(opts.sock.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(opts.sock.c_str());
    fs::path dir = fs::path(opts.sock).parent_path();
    if (!dir.empty() && dir != ".") MakePrivateDirs(dir.string());
    std::string abs = fs::absolute(opts.sock, ec).string();
    if (ec) abs = opts.sock;
    l.socketPath = abs;
    l.grpcAddress = "unix:" + abs;
    l.display = opts.sock;
  } else {
    l.grpcAddress = "localhost:" + std::to_string(opts.port);
    l.display = "127.0.0.1:" + std::to_string(opts.port);
  }
  return l;
}

}  // namespace sorrelby::server
