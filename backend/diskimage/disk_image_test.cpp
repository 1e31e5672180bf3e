/*
 * Builds real images in a temporary folder with command-line tools, opens them through DiskImage
 * and compares listings, file bytes, times and attributes with the known contents of the fixture
 * tree. One test runs a table of formats through the same checks; the others cover deleted files
 * and input that is no image or is cut short. Each test has a folder of its own, and what needs a
 * missing tool is skipped rather than failed.
 */
#include "diskimage/disk_image.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <ctime>
#include <fstream>

#include "testing/disk_image_fixtures.h"
#include "store/read_closers.h"

namespace sorrelby::diskimage {
namespace {

using namespace testing;  // NOLINT

// Gives each test its own folder and the helpers to open an image there, look up an entry by path
// and read a file's bytes.
class DiskImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (fs::path(::testing::TempDir()) /
         ("diskimage_" +
          std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
          "_XXXXXX"))
            .string();
    // mkdtemp replaces the six X characters inside the string itself, so after this call pattern
    // holds the path of the folder it made.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << pattern;
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Opens the image at `name` in the test's folder.
  Result<std::shared_ptr<DiskImage>> open(const std::string& name) {
    std::string p = (dir_ / name).string();
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error("cannot open " + p);
    // Open duplicates the descriptor, so the caller's one is closed straight away and later reads
    // rest on the image's own copy.
    auto img = DiskImage::Open(fd, p, name);
    ::close(fd);
    return img;
  }
  // The pointer goes into `list` and is valid only while that vector is unchanged; null means that
  // no entry has this path.
  static const ImageEntry* find(const std::vector<ImageEntry>& list, const std::string& path) {
    for (const ImageEntry& e : list) {
      if (e.path == path) return &e;
    }
    return nullptr;
  }
  // Errors come back as text in place of the bytes, so a failed comparison shows why the read
  // failed.
  static std::string read(DiskImage& img, const ImageEntry& e) {
    auto rc = img.OpenFile(e.address, e.path);
    if (!rc) return "error: " + rc.err.text();
    auto all = ReadAll(*rc.value);
    return all ? all.value : "error: " + all.err.text();
  }

  fs::path dir_;
};

// The modification time expected for docs/b.txt. tm_year counts from 1900 and tm_mon from 0, so
// 121 and 5 mean June 2021; tm_isdst of -1 leaves it to mktime to work out whether daylight saving
// applies here.
int64_t localNoon20210601() {
  std::tm tm{};
  tm.tm_year = 121;
  tm.tm_mon = 5;
  tm.tm_mday = 1;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

TEST_F(DiskImageTest, ListsAndReadsEveryKindOfImage) {
  const std::string p1 = "partition 1 (FAT16, 'ONE')/", p2 = "partition 2 (ext4, 'TWO')/";
  struct Case {
    std::string name;
    std::vector<std::string> tools;
    std::string script;
    std::string image;
    std::string prefix;  // of the tree's files
    std::string fileSystem;
    std::vector<std::string> paths;
  };
  const std::vector<std::string> tree = {"a.txt", "docs", "docs/b.txt"};
  // mkfs.ext4 makes lost+found itself; it sorts after docs in byte order.
  const std::vector<std::string> extTree = {"a.txt", "docs", "docs/b.txt", "lost+found"};
  // The prefixes end in "/", which is cut off for the entry of the partition's folder itself. The
  // result has nine paths: folder and three entries for the first partition, then folder and four
  // entries for the second.
  std::vector<std::string> twoParts = {p1.substr(0, p1.size() - 1)};
  for (const auto& t : tree) twoParts.push_back(p1 + t);
  twoParts.push_back(p2.substr(0, p2.size() - 1));
  for (const auto& t : extTree) twoParts.push_back(p2 + t);
  const std::vector<Case> cases = {
      {"FAT12 floppy", {"mkfs.vfat", "mcopy"}, FatScript("f.img", 1440, "", "KINGSTON"),
       "f.img", "", "FAT12", tree},
      {"FAT32", {"mkfs.vfat", "mcopy"}, FatScript("f32.img", 34000, "-F 32 -s 1", "BIG"),
       "f32.img", "", "FAT32", tree},
      {"ext4", {"mkfs.ext4"}, Ext4Script("e.img", "2M", "EXT"), "e.img", "", "ext4", extTree},
      {"ISO 9660", {"xorriso"},
       std::string(kTree) + " && xorriso -as mkisofs -quiet -J -V DISC -o d.iso tree", "d.iso", "",
       "ISO 9660", tree},
      {"MBR", {"mkfs.vfat", "mcopy", "mkfs.ext4", "sfdisk"}, TwoPartitionScript("m.img", "dos"),
       "m.img", p1, "FAT16", twoParts},
      {"GPT", {"mkfs.vfat", "mcopy", "mkfs.ext4", "sfdisk"}, TwoPartitionScript("g.img", "gpt"),
       "g.img", p1, "FAT16", twoParts},
      {"E01", {"mkfs.vfat", "mcopy", "ewfacquire"},
       FatScript("r.img", 1440, "", "EVIDENCE") + " && ewfacquire -q -u -c deflate:fast -t ev r.img",
       "ev.E01", "", "FAT12", tree},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A missing tool drops this case alone; the remaining formats are still checked.
    if (std::string missing = MissingTools(c.tools); !missing.empty()) {
      std::cout << "[  SKIPPED ] " << c.name << ": missing " << missing << "\n";
      continue;
    }
    ASSERT_TRUE(RunIn(dir_, c.script)) << c.script;
    auto img = open(c.image);
    ASSERT_TRUE(img) << img.err.text();
    std::vector<ImageEntry> list;
    // An Error converts to true when it holds a failure, so ASSERT_FALSE here means that the
    // listing succeeded.
    ASSERT_FALSE(img.value->List(false, list));
    std::vector<std::string> paths;
    for (const ImageEntry& e : list) paths.push_back(e.path);
    EXPECT_EQ(paths, c.paths);
    // In the partitioned cases the prefix leads to the FAT16 partition, so the ext4 partition
    // beside it is checked through its paths only.
    const ImageEntry* a = find(list, c.prefix + "a.txt");
    const ImageEntry* b = find(list, c.prefix + "docs/b.txt");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(read(*img.value, *a), "hello\n");
    EXPECT_EQ(read(*img.value, *b), "world\n");
    EXPECT_EQ(b->info.size, 6);
    EXPECT_EQ(b->fileSystem, c.fileSystem);
    EXPECT_TRUE(b->info.hasModTime);
    EXPECT_EQ(b->info.modTime, localNoon20210601());
    // rfind with position 0 is a prefix test: it holds for FAT12, FAT16 and FAT32, whose times
    // carry no zone, and for no other case in the table.
    EXPECT_EQ(b->localTime, c.fileSystem.rfind("FAT", 0) == 0);
    if (c.fileSystem.rfind("FAT", 0) == 0) {
      EXPECT_EQ(a->attributes, "read-only, archive");
    }
    if (c.fileSystem == "ext4") {
      EXPECT_EQ(a->attributes.size(), 9u) << a->attributes;
    }
  }
}

TEST_F(DiskImageTest, DeletedFilesOnlyWhenAskedForAndReadable) {
  if (std::string missing = MissingTools({"mkfs.vfat", "mcopy"}); !missing.empty())
    GTEST_SKIP() << "missing " << missing;
  ASSERT_TRUE(RunIn(dir_, FatScript("f.img", 1440, "", "FLOPPY")));
  auto img = open("f.img");
  ASSERT_TRUE(img) << img.err.text();
  // The same open image is listed twice, so the flag has to act per call and leave nothing behind
  // from the listing before.
  for (bool withDeleted : {false, true}) {
    std::vector<ImageEntry> list;
    ASSERT_FALSE(img.value->List(withDeleted, list));
    const ImageEntry* gone = find(list, "_one.txt");  // FAT overwrites the first letter
    // The deleted file must be present exactly when it was asked for; the first pass then has
    // nothing more to check.
    ASSERT_EQ(gone != nullptr, withDeleted);
    if (gone == nullptr) continue;
    EXPECT_TRUE(gone->deleted);
    EXPECT_EQ(read(*img.value, *gone), "bye\n");
    EXPECT_FALSE(find(list, "a.txt")->deleted);
  }
}

TEST_F(DiskImageTest, WhatIsNoImageAndWhatIsDamaged) {
  if (std::string missing = MissingTools({"mkfs.ext4"}); !missing.empty())
    GTEST_SKIP() << "missing " << missing;
  // A text, and an ext4 image whose superblock was overwritten: not images.
  ASSERT_TRUE(RunIn(dir_, Ext4Script("e.img", "2M", "EXT") +
                              " && printf 'just text\\n' > t.txt && cp e.img zeroed.img && dd "
                              "if=/dev/zero of=zeroed.img bs=1024 seek=1 count=1 conv=notrunc"));
  // dd wrote 1024 zero bytes at offset 1 * 1024, which is where an ext file system keeps its
  // superblock, so nothing identifies zeroed.img any more.
  for (const char* name : {"t.txt", "zeroed.img"}) {
    auto img = open(name);
    EXPECT_TRUE(IsNotADiskImage(img.err)) << name << ": " << img.err.text();
  }
  // Cut short after the file system's own tables: what was read stays, the error names the
  // byte where reading stopped.
  auto whole = open("e.img");
  ASSERT_TRUE(whole);
  std::vector<ImageEntry> all;
  ASSERT_FALSE(whole.value->List(false, all));
  const ImageEntry* b = find(all, "docs/b.txt");
  ASSERT_TRUE(b);
  // Keeps the first 400000 bytes of a 2M image. The offsets inside the file system are unchanged,
  // so the address of docs/b.txt found in the whole image still applies to the cut one.
  ASSERT_TRUE(RunIn(dir_, "head -c 400000 e.img > cut.img"));
  auto cut = open("cut.img");
  ASSERT_TRUE(cut) << cut.err.text();
  std::vector<ImageEntry> list;
  Error err = cut.value->List(false, list);
  auto fileErr = cut.value->OpenFile(b->address, "docs/b.txt");
  // The cut may show while listing or only when the file is opened, and either will do: the
  // listing's error is taken first, then the file's. With neither, the text is empty and the check
  // below fails.
  std::string text = err ? err.text() : fileErr ? "" : fileErr.err.text();
  EXPECT_NE(text.find("stopped at byte"), std::string::npos) << text;
}

}  // namespace
}  // namespace sorrelby::diskimage
