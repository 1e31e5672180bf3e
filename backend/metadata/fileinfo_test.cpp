// File information: RFC 3339 times in local time, the four file times from statx, the schema
// fields.
#include "metadata/fileinfo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "proto/record_kinds.h"

namespace sorrelby {
namespace {

// Sets the local zone for one test and puts the old one back.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* tz) {
    // The text is copied before setenv runs, since changing the variable may invalidate the
    // pointer getenv returned.
    if (const char* old = std::getenv("TZ")) old_ = old, had_ = true;
    setenv("TZ", tz, 1);
    // localtime_r is not required to notice a changed TZ by itself; tzset makes the new zone take
    // effect. The zone belongs to the whole process, so no other thread should be formatting times
    // meanwhile.
    tzset();
  }
  ~ZoneGuard() {
    // A variable that was not set is removed again, as an empty TZ is not the same as none.
    if (had_) setenv("TZ", old_.c_str(), 1); else unsetenv("TZ");
    tzset();
  }

 private:
  std::string old_;
  bool had_ = false;
};

TEST(FileTime, Rfc3339InLocalTime) {
  // In these zone strings the sign counts west of UTC: CET-1 is one hour ahead, <-0330>3:30 is
  // three and a half hours behind. The M parts give the summer time rule, so the July row shows
  // +02:00 and the March row +01:00.
  struct Case {
    const char* tz;
    int64_t t;
    const char* want;
  } cases[] = {
      {"UTC0", 0, "1970-01-01T00:00:00Z"},
      {"UTC0", 1709647331, "2024-03-05T14:02:11Z"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1709647331, "2024-03-05T15:02:11+01:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1720000000, "2024-07-03T11:46:40+02:00"},
      {"<-0330>3:30", 1709647331, "2024-03-05T10:32:11-03:30"},
  };
  for (const auto& c : cases) {
    // Lives for one row only, so the old zone is back before the next row sets its own.
    ZoneGuard z(c.tz);
    EXPECT_EQ(FormatFileTime(c.t), c.want) << c.tz;
  }
  ZoneGuard z("<-0330>3:30");
  EXPECT_EQ(YearMonth(1709600000), "2024-03");  // 2024-03-04T21:23:20-03:30
  EXPECT_EQ(YearMonth(1709260000), "2024-02");  // 2024-03-01T02:26:40Z is still February here
}

TEST(FileTime, YearMonthAndInstantOfRfc3339Text) {
  // The month comes from the text as written: 23:30 on 31 July at -05:00 is already 1 August 04:30
  // in UTC, yet "2021-07" is wanted. The refused rows cover a 29 February outside a leap year,
  // month 13, a space for the T, no offset, and texts too short.
  struct Case {
    const char* text;
    const char* want;  // null: not a time
    int64_t seconds;
  } cases[] = {
      {"2024-03-05T14:02:11Z", "2024-03", 1709647331},
      {"2021-07-31T23:30:00-05:00", "2021-07", 1627792200},
      {"2020-02-29T00:00:00.123+01:00", "2020-02", 1582930800},
      {"1969-12-31T23:59:59Z", "1969-12", -1},
      {"2021-02-29T00:00:00Z", nullptr, 0},
      {"2024-13-05T14:02:11Z", nullptr, 0},
      {"2024-03-05 14:02:11Z", nullptr, 0},
      {"2024-03-05T14:02:11", nullptr, 0},
      {"2024-03", nullptr, 0},
      {"", nullptr, 0},
  };
  for (const auto& c : cases) {
    auto got = Rfc3339YearMonth(c.text);
    auto seconds = Rfc3339Seconds(c.text);
    if (c.want == nullptr) {
      EXPECT_FALSE(got) << c.text;
      EXPECT_FALSE(seconds) << c.text;
    } else {
      EXPECT_EQ(got.value_or("none"), c.want) << c.text;
      // The fallback is -99 because -1 is a real result here, one second before 1970.
      EXPECT_EQ(seconds.value_or(-99), c.seconds) << c.text;
    }
  }
  // What FormatFileTime writes reads back as the same instant.
  EXPECT_EQ(Rfc3339Seconds(FormatFileTime(1700000000)).value_or(0), 1700000000);
}

std::vector<std::string> names(const Forest& f) {
  std::vector<std::string> out;
  for (const Meta& m : f) {
    out.push_back(std::string(m.Namespace()) + "/" + std::string(m.Name()));
    // Goes one level down, which is as deep as the file information nodes reach; the indent keeps
    // a child from passing for a top node.
    for (const Meta& c : m.children) {
      out.push_back("  " + std::string(c.Namespace()) + "/" + std::string(c.Name()));
    }
  }
  return out;
}

const std::vector<std::string> kFileInfoNames = {
    "sorrelby/FileModifiedTime",       "sorrelby_windows/file_information_basic",
    "  sorrelby_windows/CreationTime", "  sorrelby_windows/LastAccessTime",
    "  sorrelby_windows/LastWriteTime", "  sorrelby_windows/ChangeTime"};

TEST(FileInfo, FieldsOfAFileOnDiskFromOneStat) {
  ZoneGuard z("UTC0");
  std::string dir = ::testing::TempDir() + "/fileinfo_test";
  std::filesystem::create_directories(dir);
  std::string path = dir + "/f.txt";
  std::ofstream(path) << "hello";
  // Two different instants, so that swapped access and modification times would be noticed.
  // utimensat cannot set the creation and change times, which is why those are compared by year
  // only.
  struct timespec times[2] = {{1600000000, 0}, {1500000000, 0}};  // access, modification
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

  auto info = StatPath(path, false);
  ASSERT_TRUE(info) << info.err.text();
  EXPECT_FALSE(info.value.isDir);
  EXPECT_EQ(info.value.size, 5);
  Forest f = FileInfo(path, info.value);
  EXPECT_EQ(names(f), kFileInfoNames);
  EXPECT_EQ(f[0].value, "2017-07-14T02:40:00Z");
  EXPECT_EQ(f[1].value, "");
  // The children stand in the order creation, access, write, change, so 1 is the access time and 2
  // the write time.
  EXPECT_EQ(f[1].children[1].value, "2020-09-13T12:26:40Z");
  EXPECT_EQ(f[1].children[2].value, "2017-07-14T02:40:00Z");
  // Creation and change happened just now (the change time stands in where there is no birth).
  for (int i : {0, 3}) EXPECT_EQ(f[1].children[i].value.substr(0, 4), FormatFileTime(std::time(nullptr)).substr(0, 4));

  // Without the times in hand they are read from the path; a missing file gives nothing.
  FileInformation bare;
  // Neither flag is set in bare, so the modification time is filled in from the disk too and both
  // top nodes appear.
  EXPECT_EQ(names(FileInfo(path, bare)), kFileInfoNames);
  EXPECT_TRUE(FileInfo(dir + "/missing", bare).empty());
  auto missing = StatPath(dir + "/missing", false);
  // The message starts with "lstat" because follow is false.
  EXPECT_EQ(missing.err.text(), "lstat " + dir + "/missing: no such file or directory");
}

TEST(FileInfo, TimesBefore1970ReadAsTheEpoch) {
  ZoneGuard z("CET-1");
  FileInformation info;
  // With hasTimes set the path is never looked at, so "unused" need not exist.
  info.hasModTime = info.hasTimes = true;
  // One day before the epoch, which at UTC+1 reads 01:00 on 31 December. The write time is raised
  // to 0 and so reads 01:00 on 1 January.
  info.modTime = info.writeTime = -86400;
  Forest f = FileInfo("unused", info);
  EXPECT_EQ(f[0].value, "1969-12-31T01:00:00+01:00");  // the plain modification time is kept
  EXPECT_EQ(f[1].children[2].value, "1970-01-01T01:00:00+01:00");
}

TEST(FileInfo, WrittenOverAUsedForestAsIfFresh) {
  ZoneGuard z("CET-1CEST,M3.5.0,M10.5.0/3");
  // The three inputs take different ways to a text: in same, all four times copy the modification
  // text; in distinct, only the write time does; in early, the write time is clamped and formatted
  // separately.
  FileInformation same, distinct, early;
  same.hasModTime = same.hasTimes = true;
  same.modTime = same.creationTime = same.accessTime = same.writeTime = same.changeTime =
      1709647331;
  distinct = same;
  distinct.creationTime = 1500000000;
  distinct.accessTime = 1720000000;
  distinct.changeTime = 1600000000;
  early = distinct;
  early.modTime = early.writeTime = -86400;
  Meta deep("x", "group", "value");
  deep.children.emplace_back("x", "child", std::string(100, 'c'));
  Meta bare;
  bare.hasField = false;
  // The starting forests are empty, just long enough to hold the kept node, longer than the
  // result, and one node short of it. The long one carries old values, a child and a node without
  // a field, none of which may show through.
  const Forest before[] = {
      {},
      {Meta(SorrelbyNamespace, "input_name", "keep")},
      {Meta(SorrelbyNamespace, "input_name", "keep"), deep, deep, bare, deep},
      {Meta(SorrelbyNamespace, "input_name", "keep"), bare},
  };
  for (const FileInformation& info : {same, distinct, early}) {
    Forest want = FileInfo("unused", info);
    for (const Forest& b : before) {
      Forest f = b;
      // Index 0 holds the node to be kept, if there is one; writing starts after it.
      const size_t at = b.empty() ? 0 : 1;
      PutFileInfo("unused", info, f, at);
      ASSERT_EQ(f.size(), at + want.size());
      if (at == 1) EXPECT_EQ(f[0].value, "keep");
      v1::GetRecordResponse got, expected;
      // Comparing the printed messages covers nested values and children in one step, and only the
      // part from at on is converted.
      ForestToProto(Forest(f.begin() + static_cast<std::ptrdiff_t>(at), f.end()),
                    got.mutable_metadata());
      ForestToProto(want, expected.mutable_metadata());
      EXPECT_EQ(got.DebugString(), expected.DebugString());
      // The reused node without a field must have its flag turned on again.
      for (size_t i = at; i < f.size(); ++i) EXPECT_TRUE(f[i].hasField);
    }
  }
}

TEST(FileInfo, BaseOnlyWhenTheTimeIsKnownAndSchemaFieldsAreEmpty) {
  EXPECT_FALSE(BaseFileInfo(FileInformation{}));
  Forest schema = {BaseFileInfoSchema(), FileInfoSchema()};
  // Ties the schema to real records: the same names in the same order as FileInfo produces for a
  // file on disk.
  EXPECT_EQ(names(schema), kFileInfoNames);
  EXPECT_EQ(schema[0].value, "");
  for (const Meta& c : schema[1].children) EXPECT_EQ(c.value, "");
}

}  // namespace
}  // namespace sorrelby
