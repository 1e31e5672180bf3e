/*
 * Holds the kind sets and text conversions to fixed expectations. The sets are written out again
 * as numbers instead of being taken from the code, so a change to a predicate has to be made here
 * too. The conversions are checked in both directions, with unknown input included.
 */
#include "proto/record_kinds.h"

#include <gtest/gtest.h>

namespace sorrelby {
namespace {

TEST(RecordKinds, PredicatesMatchTheirKindSets) {
  struct Case {
    const char* name;
    bool (*pred)(RecordType);
    std::vector<int> kinds;
  };
  const std::vector<Case> cases = {
      {"RootTyp", RootTyp, {2}},
      {"FileLike", FileLike, {3, 5, 10, 11, 13}},
      {"FileLikeArchive", FileLikeArchive, {11, 13}},
      {"FileLikeNotVirtual", FileLikeNotVirtual, {3, 10, 11, 13}},
      {"FileMaybeUnmaterialised", FileMaybeUnmaterialised, {5, 11}},
      {"FileLikeConcrete", FileLikeConcrete, {3, 10}},
      {"FileLikeNotConcrete", FileLikeNotConcrete, {5, 11, 13}},
      {"FileLikeVirtual", FileLikeVirtual, {5}},
      {"FileLikeUnarchivable", FileLikeUnarchivable, {3, 11}},
      {"DirLike", DirLike, {4, 6, 12}},
      {"SkipTyp", SkipTyp, {0, 1, 2, 8, 9}},
  };
  for (const auto& c : cases) {
    // Going through all numbers from 0 to 13 also catches a kind that a predicate accepts but
    // should not. A kind above 13 is covered only once this bound is raised.
    for (int k = 0; k <= 13; ++k) {
      bool want = std::find(c.kinds.begin(), c.kinds.end(), k) != c.kinds.end();
      // The message tells which predicate and kind failed, as all cases share this line.
      EXPECT_EQ(c.pred(static_cast<RecordType>(k)), want) << c.name << " kind " << k;
    }
  }
}

TEST(RecordKinds, SwitchTypeArchive) {
  EXPECT_EQ(SwitchTypeArchive(v1::RECORD_TYPE_FILE), v1::RECORD_TYPE_ARCHIVE);
  EXPECT_EQ(SwitchTypeArchive(v1::RECORD_TYPE_ARCHIVE_FILE), v1::RECORD_TYPE_ARCHIVE_ARCHIVE);
  // A kind that is not a file passes through unchanged.
  EXPECT_EQ(SwitchTypeArchive(v1::RECORD_TYPE_DIRECTORY), v1::RECORD_TYPE_DIRECTORY);
}

TEST(RecordKinds, TextConversions) {
  // "archive" is not an accepted name; it holds its place as UNSPECIFIED.
  EXPECT_EQ(RecordTypes({"Folder", "DIRECTORY", "directory", "archive", "VirtualFolder"}),
            (std::vector<RecordType>{v1::RECORD_TYPE_DIRECTORY, v1::RECORD_TYPE_DIRECTORY,
                                     v1::RECORD_TYPE_DIRECTORY, v1::RECORD_TYPE_UNSPECIFIED,
                                     v1::RECORD_TYPE_VIRTUAL_DIRECTORY}));
  // Kinds 7..13 have no text and read back as 0.
  auto strs = RecordTypeStrs({v1::RECORD_TYPE_FILE, v1::RECORD_TYPE_ARCHIVE});
  EXPECT_EQ(strs, (std::vector<std::string>{"file", ""}));
  // The kind without text still has an entry, so index 1 exists.
  EXPECT_EQ(RecordTypes(strs)[1], v1::RECORD_TYPE_UNSPECIFIED);
  EXPECT_EQ(GraphTypeFromStr("OutPut"), v1::GRAPH_TYPE_OUTPUT);
  EXPECT_EQ(GraphTypeFromStr("nope"), v1::GRAPH_TYPE_UNSPECIFIED);
  EXPECT_EQ(GraphTypeStr(v1::GRAPH_TYPE_UNLINKED), "unlinked");
  EXPECT_EQ(GraphTypeStr(v1::GRAPH_TYPE_UNSPECIFIED), "");
  EXPECT_EQ(ArchiveTypeStr(v1::ARCHIVE_TYPE_TAR_GZ), "tar+gzip");
  EXPECT_EQ(ArchiveTypeStr(v1::ARCHIVE_TYPE_UNSPECIFIED), "");
}

}  // namespace
}  // namespace sorrelby
