// Fuzzes the archive walker: any bytes are listed as an archive or refused, every path it walks
// is a normalised, valid UTF-8 name, and the first file entries copy out (or are refused)
// without a crash or a hang. The last byte picks whether the bytes come from a file (the
// readers may seek) or from a stream (they may not).
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "store/archive_fs.h"
#include "store/archive_fs_limits.h"
#include "store/read_closers.h"

namespace {

using sorrelby::Error;
using sorrelby::FileInformation;
using sorrelby::Result;

// The input as a stream without a descriptor.
class bytesReader final : public sorrelby::ReadCloser {
 public:
  explicit bytesReader(std::string_view bytes) : bytes_(bytes) {}
  Result<size_t> Read(void* buf, size_t n) override {
    size_t k = std::min(n, bytes_.size());
    if (k > 0) std::memcpy(buf, bytes_.data(), k);
    bytes_.remove_prefix(k);
    return k;
  }
  Error Close() override { return {}; }

 private:
  std::string_view bytes_;
};

// The input as an open file in memory, read from its start.
int memoryFile(std::string_view bytes) {
  int fd = ::memfd_create("archive", MFD_CLOEXEC);
  if (fd < 0) __builtin_trap();
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t w = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (w <= 0) __builtin_trap();
    off += static_cast<size_t>(w);
  }
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

bool normalised(const std::string& p) {
  if (p == ".") return true;
  if (p.empty() || p.front() == '/' || p.back() == '/' || p.find("//") != std::string::npos) {
    return false;
  }
  for (std::string_view part : {std::string_view("."), std::string_view("..")}) {
    size_t start = 0;
    while (start <= p.size()) {
      size_t slash = std::min(p.find('/', start), p.size());
      if (std::string_view(p).substr(start, slash - start) == part) return false;
      start = slash + 1;
    }
  }
  return sorrelby::ValidUtf8(p) == p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  bool fromFile = size > 0 && (data[size - 1] & 1) != 0;
  // An expanded entry goes nowhere: only reading it is under test, and a small input may expand
  // to gigabytes.
  static const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (sink < 0) __builtin_trap();

  auto open = [&]() -> sorrelby::ReadCloserPtr {
    if (fromFile) return std::make_unique<sorrelby::FileReadCloser>(memoryFile(bytes));
    return std::make_unique<bytesReader>(bytes);
  };

  std::vector<std::string> files;
  sorrelby::ReadCloserPtr src = open();
  sorrelby::WalkArchive(*src, "fuzz.bin",
                        [&](const std::string& p, const FileInformation* info, const Error& err) {
                          if (!normalised(p)) __builtin_trap();
                          if (info != nullptr && !info->isDir && files.size() < 4) {
                            files.push_back(p);
                          }
                          return Error();
                        });
  for (const std::string& f : files) {
    sorrelby::ReadCloserPtr again = open();
    auto taken = sorrelby::ExtractEntry(std::move(again), "fuzz.bin", f, sink);
    if (taken) sorrelby::CacheBudget::Give(taken.value);
  }
  return 0;
}
