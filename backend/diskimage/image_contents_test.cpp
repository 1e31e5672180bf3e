// Disk images as records: listing below the image's record, reading files on demand, deleted
// files behind the setting, and an image inside an archive.
#include "diskimage/image_contents.h"

#include <gtest/gtest.h>

#include <functional>

#include "testing/disk_image_fixtures.h"
#include "testing/archive_fixture.h"

namespace sorrelby::diskimage {
namespace {

using archivetest::ArchiveTest;
using testing::FatScript;
using testing::MissingTools;
using testing::RunIn;

// Adds a small FAT12 image to the record store and folder that ArchiveTest sets up; without the
// tools the test bodies do not run.
class ImageRecordsTest : public ArchiveTest {
 protected:
  void SetUp() override {
    // Comes first, as the base class prepares the folder the image is built in.
    ArchiveTest::SetUp();
    if (std::string missing = MissingTools({"mkfs.vfat", "mcopy", "zip"}); !missing.empty())
      GTEST_SKIP() << "missing " << missing;
    ASSERT_TRUE(RunIn(dir_, FatScript("f.img", 1440, "", "KINGSTON")));
  }
  // The record's "sorrelby" / "file_system" fields as "Name=value" texts.
  std::vector<std::string> fileSystemFields(int32_t id) {
    std::vector<std::string> out;
    for (const Meta& m : store_.Get(id).metadata) {
      // Other metadata groups of the record, such as its times, are passed over.
      if (m.Name() != "file_system") continue;
      for (const Meta& c : m.children) out.push_back(std::string(c.Name()) + "=" + c.value);
    }
    return out;
  }
};

TEST_F(ImageRecordsTest, FilesBecomeRecordsReadOnDemand) {
  const std::string P = (dir_ / "f.img").string();
  ASSERT_FALSE(AddPath(P, store_));
  int32_t img = idOf(P);
  JobProgress progress;
  ASSERT_FALSE(UnpackDiskImage(store_, img, progress));
  EXPECT_EQ(store_.Get(img).typ, v1::RECORD_TYPE_ARCHIVE);
  std::vector<std::string> got;
  store_.Walk(img, v1::GRAPH_TYPE_INPUT, [&](const Record& r, int32_t, int depth) -> Error {
    // Depth 0 is the image's own record. Cutting P off the path leaves the part inside the image,
    // preceded by the number of the record's kind: 11 for the files here and 12 for the folder.
    if (depth > 0) got.push_back(std::to_string(r.typ) + " " + r.path.substr(P.size()));
    return {};
  });
  EXPECT_EQ(got, (std::vector<std::string>{"11 /a.txt", "12 /docs", "11 /docs/b.txt"}));
  int32_t b = idOf(P + "/docs/b.txt");
  std::vector<std::string> names;
  for (const Meta& m : store_.Get(b).metadata) names.push_back(std::string(m.Name()));
  // The comparison covers the order too: the file-system group comes after the fields the walker
  // adds for an entry.
  EXPECT_EQ(names, (std::vector<std::string>{"input_name", "FileModifiedTime",
                                             "file_information_basic", "file_system"}));
  EXPECT_EQ(fileSystemFields(idOf(P + "/a.txt")),
            (std::vector<std::string>{
                "FileSystem=FAT12", "Attributes=read-only, archive",
                "TimeZone=none stored: local time of the machine that wrote it, read as local "
                "time here"}));
  EXPECT_EQ(stream(b).value, "world\n");  // straight from the image
  EXPECT_EQ(read(b).value, "world\n");    // through a copy in the cache folder
  // The image holds two files but only docs/b.txt was read, so one copy shows that listing alone
  // copies nothing.
  EXPECT_EQ(cacheFiles().size(), 1u);
  Reports rep = store_.Counters();
  // Counts a.txt and docs/b.txt; the deleted text file is not listed here and so does not count.
  EXPECT_EQ(rep.data().at("extension").at("txt"), 2);
}

TEST_F(ImageRecordsTest, DeletedFilesOnlyWithTheSetting) {
  for (bool listed : {false, true}) {
    config::ArchiveLimits limits;
    limits.ListDeletedFiles = listed;
    // Must be set before UnpackDiskImage, which looks the setting up when it lists the image.
    config::SetArchiveLimits(limits);
    const std::string P = (dir_ / (listed ? "with.img" : "without.img")).string();
    // Each pass works on a copy under its own path, so the second does not meet the records the
    // first one added.
    std::filesystem::copy_file(dir_ / "f.img", P);
    ASSERT_FALSE(AddPath(P, store_));
    JobProgress progress;
    ASSERT_FALSE(UnpackDiskImage(store_, idOf(P), progress));
    int32_t gone = idOf(P + "/_one.txt");
    // idOf gives a negative number when no record has the path.
    ASSERT_EQ(gone >= 0, listed);
    if (!listed) continue;
    // The third field, after FileSystem and Attributes, both of which this FAT entry has.
    EXPECT_EQ(fileSystemFields(gone)[2], "Deleted=yes");
    EXPECT_EQ(read(gone).value, "bye\n");
    // Listings mark it, written as bytes or built as messages, and nothing else.
    std::string bytes;
    ASSERT_FALSE(store_.ListRecordsWire(nullptr, 0, true, {}, bytes));
    v1::ListRecordsResponse wire;
    ASSERT_TRUE(wire.ParseFromString(bytes));
    Listing built = store_.ListRecords(nullptr, 0, true, {});
    ASSERT_TRUE(built.reply);
    for (const v1::ListRecordsResponse* listing : {&wire, &*built.reply}) {
      std::vector<int32_t> marked;
      // A std::function, because the lambda calls itself for the children at each level.
      std::function<void(const v1::ListRecordsResponse&)> visit = [&](const auto& n) {
        if (n.deleted()) marked.push_back(n.id());
        for (const auto& c : n.children()) visit(c);
      };
      visit(*listing);
      // Exactly one id may be marked: neither the live files nor the folders and the image above
      // the deleted file.
      EXPECT_EQ(marked, std::vector<int32_t>{gone});
    }
  }
}

TEST_F(ImageRecordsTest, AnImageInsideAZip) {
  ASSERT_TRUE(RunIn(dir_, "zip -q z.zip f.img"));
  const std::string P = (dir_ / "z.zip").string();
  ASSERT_FALSE(AddPath(P, store_));
  // The zip has to be unpacked first, as that creates the record of the image inside it.
  ASSERT_FALSE(unpack(idOf(P)));
  int32_t img = idOf(P + "/f.img");
  JobProgress progress;
  ASSERT_FALSE(UnpackDiskImage(store_, img, progress));
  // An image inside an archive becomes ARCHIVE_ARCHIVE, whereas the one on disk in the first test
  // becomes ARCHIVE.
  EXPECT_EQ(store_.Get(img).typ, v1::RECORD_TYPE_ARCHIVE_ARCHIVE);
  // Reads through both levels: the file is found in the image, and the image itself came out of
  // the zip.
  EXPECT_EQ(stream(idOf(P + "/f.img/docs/b.txt")).value, "world\n");
}

}  // namespace
}  // namespace sorrelby::diskimage
