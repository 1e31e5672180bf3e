#pragma once
// Random-access input for identification: a size and reads at an offset. Files on disk, cached
// archive entries and in-memory buffers all present themselves this way.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sorrelby::identify {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Total length in bytes; negative when unknown or unreadable.
  virtual int64_t Size() const = 0;
  // Copies up to out.size() bytes starting at offset into out; returns the count copied
  // (0 at or past the end), or -1 on a read error. Must be safe to call from one thread at a time.
  virtual int64_t ReadAt(int64_t offset, std::span<uint8_t> out) const = 0;
};

// A file on disk read with pread; the descriptor is closed with the object.
class FileByteSource : public ByteSource {
 public:
  FileByteSource() = default;
  ~FileByteSource() override;
  FileByteSource(const FileByteSource&) = delete;
  FileByteSource& operator=(const FileByteSource&) = delete;

  // Opens path for reading; returns an empty text on success, the reason otherwise.
  std::string Open(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }

  int64_t Size() const override { return size_; }
  int64_t ReadAt(int64_t offset, std::span<uint8_t> out) const override;

 private:
  int fd_ = -1;
  int64_t size_ = -1;
};

// Bytes held in memory; the view must outlive the source.
class MemoryByteSource : public ByteSource {
 public:
  explicit MemoryByteSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  explicit MemoryByteSource(std::string_view bytes)
      : bytes_(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) {}
  int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }
  int64_t ReadAt(int64_t offset, std::span<uint8_t> out) const override;

 private:
  std::span<const uint8_t> bytes_;
};

}  // namespace sorrelby::identify
