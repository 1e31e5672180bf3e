#pragma once
// lstat for many files in a row, most of them in the same folder as the one before: the folder
// is opened once and each file is looked up in it alone, not along its whole path again. The
// answers are those of lstat on the whole path.
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <utility>

namespace sorrelby::wsfile {

class FolderStat {
 public:
  FolderStat() = default;
  ~FolderStat();
  FolderStat(FolderStat&& o) noexcept : folder_(std::move(o.folder_)), fd_(o.fd_) { o.fd_ = -1; }
  FolderStat& operator=(FolderStat&& o) noexcept {
    std::swap(folder_, o.folder_);
    std::swap(fd_, o.fd_);
    return *this;
  }

  // As lstat(path, &sb) == 0.
  bool Stat(std::string_view path, struct stat& sb);

 private:
  std::string folder_;
  int fd_ = -1;
  std::string whole_;  // room for what is handed to the system
};

}  // namespace sorrelby::wsfile
