#include "workspacefile/folder_stat.h"

#include <fcntl.h>
#include <unistd.h>

namespace sorrelby::wsfile {

FolderStat::~FolderStat() {
  if (fd_ >= 0) ::close(fd_);
}

bool FolderStat::Stat(std::string_view path, struct stat& sb) {
  const size_t slash = path.rfind('/');
  // No folder part, or nothing after it: the whole path as it is.
  if (slash == std::string_view::npos || slash + 1 == path.size()) {
    whole_.assign(path);
    return ::lstat(whole_.c_str(), &sb) == 0;
  }
  const std::string_view folder = slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
  if (folder != folder_ || fd_ < 0) {
    if (fd_ >= 0) ::close(fd_);
    folder_.assign(folder);
    fd_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  // A folder that cannot be opened: lstat on the whole path says why (missing, not a folder).
  if (fd_ < 0) {
    whole_.assign(path);
    return ::lstat(whole_.c_str(), &sb) == 0;
  }
  whole_.assign(path.substr(slash + 1));
  return ::fstatat(fd_, whole_.c_str(), &sb, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace sorrelby::wsfile
