/*
 * Builds small PNG, PDF and compound files in memory and gives them a place on disk. The Make
 * functions return finished bytes as a string, with checksums, offsets and sector chains computed
 * from the content. TempDir::Write stores such bytes in a folder that lasts as long as its
 * TempDir. The shell helpers stand apart from this: Quote makes a string fit for a command line,
 * RunShell runs one, and HaveTool tells whether a program is present.
 */
#pragma once
// Helpers for identification tests: a private temporary folder and byte builders.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <zlib.h>

namespace sorrelby::identify::testfiles {

// A folder made with mkdtemp (mode 0700) and removed with its contents at the end.
class TempDir {
 public:
  TempDir() {
    std::string base = std::filesystem::temp_directory_path().string() + "/sorrelby-identify-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, zero-terminated copy. If
    // it fails, path_ stays empty.
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back('\0');
    if (char* p = mkdtemp(buf.data())) path_ = p;
  }
  ~TempDir() {
    std::error_code ec;
    // The overload with an error code keeps a folder that cannot be removed from throwing out of
    // the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::string p = path_ + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    // The stream is a temporary, closed at the end of this statement, so the file can be opened as
    // soon as the path is returned.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

 private:
  std::string path_;
};

inline void put32be(std::string* s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline void pngChunk(std::string* png, const std::string& type, const std::string& data) {
  // The length counts the data alone, while the CRC also covers the type: IEND has length 0 and a
  // CRC over four bytes.
  put32be(png, static_cast<uint32_t>(data.size()));
  std::string body = type + data;
  png->append(body);
  put32be(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A valid grey PNG of w x h pixels.
inline std::string MakePng(uint32_t w, uint32_t h) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put32be(&ihdr, w);
  put32be(&ihdr, h);
  ihdr += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit greyscale
  pngChunk(&png, "IHDR", ihdr);
  std::string raw;
  for (uint32_t y = 0; y < h; ++y) {
    // PNG wants a filter type before the pixels of a row; 0 means unfiltered. So raw holds h * (w
    // + 1) bytes, 10 for a 4 x 2 image.
    raw.push_back('\0');
    for (uint32_t x = 0; x < w; ++x) raw.push_back(static_cast<char>((x * 7 + y * 3) & 0xFF));
  }
  // len goes in as the worst-case size and comes back as the real one, to which z is then cut.
  uLongf len = compressBound(static_cast<uLong>(raw.size()));
  std::string z(len, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()));
  z.resize(len);
  pngChunk(&png, "IDAT", z);
  pngChunk(&png, "IEND", "");
  return png;
}

// A small well-formed PDF of the given version ("1.4") with one empty page.
inline std::string MakePdf(const std::string& version) {
  std::string out = "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  const char* objs[] = {
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n",
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n",
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>\nendobj\n",
  };
  for (const char* o : objs) {
    // Must be noted before the object is appended. For version "1.4" the two header lines take 9
    // and 6 bytes, so object 1 starts at 15 and its entry reads 0000000015.
    offsets.push_back(out.size());
    out += o;
  }
  size_t xref = out.size();
  // The 4 counts the three objects plus the free entry 0, and must change together with /Size when
  // an object is added. Table entries are exactly 20 bytes, which is why they end in a space and a
  // newline.
  out += "xref\n0 4\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// Runs a shell command; true when it exits with status 0.
inline bool RunShell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

inline bool HaveTool(const std::string& tool) { return RunShell("command -v " + tool); }

inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
    // and a new one opened: it's becomes 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

}  // namespace sorrelby::identify::testfiles

namespace sorrelby::identify::testfiles {

// Overwrites bytes that must already exist, unlike put32be, which appends.
inline void put16le(std::string* s, size_t at, uint16_t v) {
  (*s)[at] = static_cast<char>(v & 0xFF);
  (*s)[at + 1] = static_cast<char>(v >> 8);
}
inline void put32le(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A compound file (512-byte sectors) holding the given streams under the root. Streams are
// padded to 4096 bytes so they live in regular sectors. With loopFat the last stream's chain
// points back to its own start.
inline std::string MakeCompoundFile(const std::vector<std::pair<std::string, std::string>>& streams,
                                    bool loopFat = false) {
  const uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kNone = 0xFFFFFFFF;
  std::string header(512, '\0');
  const char magic[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  header.replace(0, 8, magic, 8);
  put16le(&header, 24, 0x3E);
  put16le(&header, 26, 3);
  put16le(&header, 28, 0xFFFE);
  put16le(&header, 30, 9);
  put16le(&header, 32, 6);
  put32le(&header, 44, 1);      // one FAT sector
  put32le(&header, 48, 1);      // directory in sector 1
  put32le(&header, 56, 4096);   // mini stream cutoff
  put32le(&header, 60, kEnd);   // no mini FAT
  put32le(&header, 68, kEnd);   // no DIFAT sectors
  put32le(&header, 76, 0);      // FAT in sector 0
  for (int i = 1; i < 109; ++i) put32le(&header, 76 + 4 * i, kFree);

  // One FAT sector has 512 / 4 = 128 entries. Sectors 0 and 1 are the FAT and the directory, so
  // the padded streams together must fit in the other 126 sectors, 64512 bytes.
  std::vector<uint32_t> fat(128, kFree);
  fat[0] = 0xFFFFFFFD;
  fat[1] = kEnd;
  // Room for four entries of 128 bytes: the root and three streams. Further streams are left out.
  std::string dir(512, '\0');
  std::string data;
  uint32_t next = 2;
  auto entry = [&](size_t i, const std::string& name, uint8_t type, uint32_t right, uint32_t child, uint32_t start,
                   uint32_t size) {
    size_t at = i * 128;
    for (size_t k = 0; k < name.size() && k < 31; ++k) put16le(&dir, at + 2 * k, static_cast<uint8_t>(name[k]));
    // The length is in bytes and includes the terminator: "Root Entry" gives 22.
    put16le(&dir, at + 64, static_cast<uint16_t>(2 * (std::min<size_t>(name.size(), 31) + 1)));
    dir[at + 66] = static_cast<char>(type);
    dir[at + 67] = 1;  // black
    put32le(&dir, at + 68, kNone);
    put32le(&dir, at + 72, right);
    put32le(&dir, at + 76, child);
    put32le(&dir, at + 116, start);
    put32le(&dir, at + 120, size);
  };
  entry(0, "Root Entry", 5, kNone, streams.empty() ? kNone : 1, kEnd, 0);
  for (size_t i = 0; i < streams.size() && i < 3; ++i) {
    std::string body = streams[i].second;
    if (body.size() < 4096) body.resize(4096, '\0');
    // Rounds up to whole sectors: 5000 bytes become 5120, or 10 sectors. As the first stream they
    // take sectors 2 to 11, each FAT entry naming the next sector and the last one holding kEnd.
    body.resize((body.size() + 511) / 512 * 512, '\0');
    uint32_t count = static_cast<uint32_t>(body.size() / 512);
    uint32_t start = next;
    for (uint32_t k = 0; k < count; ++k) fat[start + k] = k + 1 < count ? start + k + 1 : kEnd;
    if (loopFat && i + 1 == std::min<size_t>(streams.size(), 3)) fat[start + count - 1] = start;
    next += count;
    data += body;
    // The streams hang together as a plain list of right siblings. The size is the real one from
    // 4096 bytes up, so 5000 stays 5000, but a shorter stream is recorded as 4096, since a smaller
    // size would send readers to the mini stream.
    entry(i + 1, streams[i].first, 2, i + 2 <= std::min<size_t>(streams.size(), 3) ? static_cast<uint32_t>(i + 2) : kNone,
          kNone, start, static_cast<uint32_t>(streams[i].second.size() < 4096 ? 4096 : streams[i].second.size()));
  }
  std::string fatSector(512, '\0');
  for (int i = 0; i < 128; ++i) put32le(&fatSector, 4 * i, fat[i]);
  // This order has to agree with the sector numbers used above: sector n starts at byte 512 * (n +
  // 1).
  return header + fatSector + dir + data;
}

}  // namespace sorrelby::identify::testfiles
