// Container readers on well-formed and hostile input: every loop and size is bounded, so broken
// or crafted OLE2 and ZIP streams end quickly without a crash.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "identify/byte_source.h"
#include "identify/engine.h"
#include "identify/ole2_reader.h"
#include "identify/tests/test_files.h"
#include "identify/zip_reader.h"

namespace sorrelby::identify {
namespace {

using namespace testfiles;

const Engine& engine() {
  // The static local is filled on the first call, so the tests in this program share one loaded
  // engine.
  static EngineResult loaded = Engine::LoadBundled();
  EXPECT_TRUE(loaded) << loaded.error;
  return *loaded.engine;
}

std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string pronomDir() {
  const char* d = std::getenv("SORRELBY_PRONOM_DIR");
  return d ? d : "/work/shared/pronom";
}

// A stored entry: local header, data, central directory and end record.
std::string storedZip(const std::string& name, const std::string& data) {
  // ZIP numbers are little-endian: 0x0102 is written as 02 01. le32 writes the low half first for
  // the same reason.
  auto le16 = [](std::string* s, uint16_t v) { s->push_back(char(v & 0xFF)), s->push_back(char(v >> 8)); };
  auto le32 = [&](std::string* s, uint32_t v) { le16(s, uint16_t(v & 0xFFFF)), le16(s, uint16_t(v >> 16)); };
  // The checksum covers the plain data. Since the entry is stored and not compressed, both size
  // fields below hold the same number.
  uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  std::string z = "PK\x03\x04";
  // Version needed 2.0, then zero for flags, method (stored), time and date.
  le16(&z, 20), le16(&z, 0), le16(&z, 0), le16(&z, 0), le16(&z, 0);
  le32(&z, crc), le32(&z, uint32_t(data.size())), le32(&z, uint32_t(data.size()));
  le16(&z, uint16_t(name.size())), le16(&z, 0);
  z += name + data;
  // The directory offset is taken before its first byte is written; the end record needs it and
  // the directory's size to lead a reader back here.
  uint32_t cd = uint32_t(z.size());
  z += "PK\x01\x02";
  le16(&z, 20), le16(&z, 20), le16(&z, 0), le16(&z, 0), le16(&z, 0), le16(&z, 0);
  le32(&z, crc), le32(&z, uint32_t(data.size())), le32(&z, uint32_t(data.size()));
  // The last field is the offset of the local header, 0 because the only entry opens the archive.
  le16(&z, uint16_t(name.size())), le16(&z, 0), le16(&z, 0), le16(&z, 0), le16(&z, 0), le32(&z, 0), le32(&z, 0);
  z += name;
  uint32_t cdSize = uint32_t(z.size()) - cd;
  z += "PK\x05\x06";
  // Two disk numbers, the entry count for this disk and in total, directory size and offset, and
  // an empty comment.
  le16(&z, 0), le16(&z, 0), le16(&z, 1), le16(&z, 1), le32(&z, cdSize), le32(&z, cd), le16(&z, 0);
  return z;
}

TEST(ZipReader, ListsAndReadsEntries) {
  std::string z = storedZip("mimetype", "application/epub+zip");
  MemoryByteSource src(z);
  ZipReader r(src);
  ASSERT_TRUE(r.Open());
  ASSERT_EQ(r.Entries().size(), 1u);
  EXPECT_EQ(r.Entries()[0].name, "mimetype");
  auto entry = r.OpenEntry(r.Entries()[0]);
  ASSERT_TRUE(entry);
  std::string buf(64, '\0');
  // The buffer is larger than the 20 bytes of the entry, so the return value has to give the real
  // length.
  int64_t n = entry->ReadAt(0, std::span<uint8_t>(reinterpret_cast<uint8_t*>(buf.data()), buf.size()));
  EXPECT_EQ(buf.substr(0, static_cast<size_t>(n)), "application/epub+zip");

  // Without its end record the local headers still name the entry.
  std::string cut = z.substr(0, z.find("PK\x01\x02"));
  MemoryByteSource src2(cut);
  ZipReader r2(src2);
  ASSERT_TRUE(r2.Open());
  EXPECT_EQ(r2.Entries()[0].name, "mimetype");
}

TEST(ZipReader, HostileDirectories) {
  std::string z = storedZip("a", "hello");
  size_t eocd = z.rfind("PK\x05\x06");
  // The offsets follow the ZIP layout. In the end record, 10 is the total entry count, 12 the
  // directory size and 16 its offset; in a central header, 24 is the uncompressed size and 42 the
  // local header offset.
  struct Case {
    const char* what;
    size_t at;
    std::string bytes;
  } cases[] = {
      {"huge directory size", eocd + 12, std::string("\xFF\xFF\xFF\x7F", 4)},
      {"directory offset past end", eocd + 16, std::string("\xFF\xFF\xFF\x0F", 4)},
      {"many entries", eocd + 10, std::string("\xFF\xFF", 2)},
      {"zip64 markers without a locator", eocd + 12, std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8)},
      {"local header offset past end", z.find("PK\x01\x02") + 42, std::string("\xFF\xFF\xFF\x7F", 4)},
      {"claimed 4 GB size", z.find("PK\x01\x02") + 24, std::string("\xFF\xFF\xFF\xFE", 4)},
  };
  for (const Case& c : cases) {
    std::string bad = z;
    // The replacement has the length of what it overwrites, so the other offsets in the archive
    // still hold.
    bad.replace(c.at, c.bytes.size(), c.bytes);
    MemoryByteSource src(bad);
    ZipReader r(src);
    // Open may refuse the archive or accept it; the test asks only that each path ends.
    if (r.Open()) {
      for (const ZipEntry& e : r.Entries()) {
        auto s = r.OpenEntry(e);
        if (!s) continue;
        std::vector<uint8_t> buf(4096);
        s->ReadAt(0, buf);
        // Reads at the end of the claimed size, which may lie far beyond the real data.
        s->ReadAt(s->Size() > 4096 ? s->Size() - 4096 : 0, buf);
      }
    }
    // The whole engine must still answer with at least one result, whatever the readers made of
    // the archive.
    auto ids = engine().Identify("x.zip", src);
    EXPECT_FALSE(ids.empty()) << c.what;
  }
}

TEST(Ole2Reader, ListsStreamsWithStoragePaths) {
  // The literal is split after \x01 because C is a hex digit and would be taken into the escape.
  // The path is expected without that control character.
  std::string cf = MakeCompoundFile({{"WordDocument", "abc"}, {"\x01" "CompObj", "def"}});
  MemoryByteSource src(cf);
  Ole2Reader r(src);
  ASSERT_TRUE(r.Open());
  std::vector<std::string> names;
  for (const auto& e : r.Entries()) names.push_back(e.path);
  EXPECT_EQ(names, (std::vector<std::string>{"WordDocument", "CompObj"}));
  auto s = r.OpenStream(r.Entries()[0]);
  ASSERT_TRUE(s);
  uint8_t buf[3];
  ASSERT_EQ(s->ReadAt(0, buf), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "abc");
}

TEST(Ole2Reader, LoopsAndBadHeadersEndCleanly) {
  std::string cf = MakeCompoundFile({{"WordDocument", "abc"}, {"CompObj", "def"}}, /*loopFat=*/true);
  {
    MemoryByteSource src(cf);
    Ole2Reader r(src);
    ASSERT_TRUE(r.Open());
    for (const auto& e : r.Entries()) {
      auto s = r.OpenStream(e);
      if (!s) continue;
      // Asks for 65536 bytes of a stream that holds three, so a reader that follows the looped
      // chain without a limit would show here.
      std::vector<uint8_t> buf(1 << 16);
      s->ReadAt(0, buf);
    }
  }
  // Offsets below 512 are header fields. 512 + 512 + 128 passes the header, one sector and the
  // first 128-byte directory entry; in the second entry, 72 is the right sibling and 76 the child.
  struct Case {
    const char* what;
    size_t at;
    std::string bytes;
  } cases[] = {
      {"sector shift 30", 30, std::string("\x1E\x00", 2)},
      {"FAT count huge", 44, std::string("\xFF\xFF\xFF\x7F", 4)},
      {"directory sector past end", 48, std::string("\x00\x00\x00\x70", 4)},
      {"directory points at the FAT sector", 48, std::string("\x00\x00\x00\x00", 4)},
      {"DIFAT loop", 68, std::string("\x00\x00\x00\x00\x05\x00\x00\x00", 8)},
      {"mini FAT loops onto itself", 60, std::string("\x00\x00\x00\x00\xFF\xFF\x00\x00", 8)},
      {"child loops to root", 512 + 512 + 128 + 76, std::string("\x00\x00\x00\x00", 4)},
      {"sibling loops", 512 + 512 + 128 + 72, std::string("\x01\x00\x00\x00", 4)},
  };
  for (const Case& c : cases) {
    std::string bad = cf;
    bad.replace(c.at, c.bytes.size(), c.bytes);
    MemoryByteSource src(bad);
    auto ids = engine().Identify("x.doc", src);
    EXPECT_FALSE(ids.empty()) << c.what;
  }
}

// Truncations and random byte changes of every container skeleton: identification always
// returns, quickly.
TEST(Containers, MutatedSkeletonsNeverHang) {
  std::filesystem::path dir = std::filesystem::path(pronomDir()) / "skeletons" / "containers";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no skeletons";
  // A fixed seed gives the same random numbers on each run, so a failure can be repeated as long
  // as the directory is listed in the same order.
  std::mt19937 rng(1234);
  auto t0 = std::chrono::steady_clock::now();
  int runs = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string bytes = readAll(e.path());
    if (bytes.empty()) continue;
    std::string name = e.path().filename().string();
    for (int k = 0; k < 8; ++k) {
      std::string m = bytes;
      // Rounds 0 to 2 cut the file; rounds 3 to 7 overwrite 1 + k bytes, so 4 to 8 of them.
      if (k < 3) {
        // The remainder is below the size, so the copy always gets shorter and may become empty.
        m.resize(rng() % m.size());
      } else {
        for (int j = 0; j < 1 + k; ++j) m[rng() % m.size()] = static_cast<char>(rng() & 0xFF);
      }
      MemoryByteSource src(m);
      EXPECT_FALSE(engine().Identify(name, src).empty());
      ++runs;
    }
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // At 8 rounds a file this needs at least 126 skeletons that are not empty, so a nearly empty
  // folder does not pass unnoticed.
  EXPECT_GT(runs, 1000);
  EXPECT_LT(secs, 60.0);  // a hang, not a speed check
}

}  // namespace
}  // namespace sorrelby::identify
