/*
 * Runs query texts against hand-made records and compares each answer with the expected one. Small
 * builders make records with just the kind, path, size and metadata a case needs, and the tables
 * go through RunCases, which compiles each text anew. The size test also ties the query labels to
 * the bucket functions, and the last test calls the combinators directly, with a counting
 * predicate that shows whether the second operand was reached.
 */
#include "reports/query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reports/size_bucket.h"

namespace sorrelby {
namespace {

using v1::RecordType;
constexpr RecordType FILE_ = v1::RECORD_TYPE_FILE;
// Bucket edges are built on 1024, so these units differ from the decimal ones of the readable
// sizes.
constexpr int64_t KB = 1024, MB = 1024 * KB, GB = 1024 * MB;

Record Rec(RecordType typ, std::string path, int64_t size = 0, Forest meta = {}) {
  Record r;
  r.typ = typ;
  r.path = std::move(path);
  r.size = size;
  r.metadata = std::move(meta);
  return r;
}

Record File(std::string path, int64_t size = 0, Forest meta = {}) {
  return Rec(FILE_, std::move(path), size, std::move(meta));
}

// The modification time sits at the top level and the last write time inside a group. As both
// fields are present, the second one never decides a match; cases for the fallback build their
// metadata by hand.
Forest Times(const std::string& modified, const std::string& lastWrite) {
  return {Meta("sorrelby", "FileModifiedTime", modified),
          Meta("sorrelby_windows", "file_information_basic", "",
               {Meta("sorrelby_windows", "LastWriteTime", lastWrite)})};
}

// The mime field is there even when its text is empty, which is what lets "Mime=empty" match such
// a record.
Forest Pronom(const std::string& id, const std::string& mime = "") {
  return {Meta("siegfried", "identification", "",
               {Meta("pronom", "id", id), Meta("pronom", "mime", mime)})};
}

struct Case {
  const char* query;
  Record rec;
  bool want;
};

// The message prints path, size and kind along with the query, since many rows share the same
// query text and differ only in the record.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    QueryFunc q = ParseQuery(c.query);
    EXPECT_EQ(q(&c.rec), c.want) << "query [" << c.query << "] on " << c.rec.path << " size "
                                 << c.rec.size << " kind " << c.rec.typ;
  }
}

// "Title" is no keyword and has no colon, so it selects nothing although the record carries such a
// field; a metadata term needs at least the colon. Size values may carry a sign but no blanks, and
// a number beyond 64 bits spoils the term like any other bad text. The last row has the right size
// on a directory, which a size term does not select.
TEST(QueryTest, GrammarAndKeywords) {
  RunCases({
      {"", Rec(v1::RECORD_TYPE_ROOT, ""), true},
      {"", Rec(v1::RECORD_TYPE_DIRECTORY, "d"), true},
      {"Extension", File("a.jpg"), false},              // no "="
      {"Title=Annual report", File("a", 0, {Meta("OPEX", "Title", "Annual report")}), false},
      {"extension=jpg", File("a.jpg"), false},          // keywords are case-sensitive
      {" Extension=jpg", File("a.jpg"), false},         // and not trimmed
      {"Size==5", File("a", 5), false},                 // value text is "=5"
      {"Size=1024", File("a", 1024), true},
      {"Size=1024", File("a", 1025), false},
      {"Size=+12,-3", File("a", 12), true},
      {"Size=+12,-3", File("a", -3), true},
      {"Size=12,abc", File("a", 12), false},            // one bad alternative spoils all
      {"Size=", File("a", 0), false},
      {"Size=+-1", File("a", -1), false},
      {"Size=9223372036854775808", File("a", 0), false},  // out of range
      {"Size= 5", File("a", 5), false},
      {"Size=1024", Rec(v1::RECORD_TYPE_DIRECTORY, "d", 1024), false},
  });
}

// A bucket includes its lower edge and stops short of its upper one: 100 KB is outside "<100KB"
// and inside "<1MB". Zero has a label of its own and is not part of "<1KB". A list with one
// unknown label selects nothing, even when another label in it fits the size.
TEST(QueryTest, SizeBuckets) {
  RunCases({
      {"Sizes=0,>1GB", File("a", 0), true},
      {"Sizes=0,>1GB", File("a", GB), true},
      {"Sizes=0,>1GB", File("a", GB - 1), false},
      {"Sizes=<1KB", File("a", 0), false},
      {"Sizes=<1KB", File("a", 1), true},
      {"Sizes=<1KB", File("a", KB - 1), true},
      {"Sizes=<100KB", File("a", KB), true},
      {"Sizes=<100KB", File("a", 100 * KB), false},
      {"Sizes=<1MB", File("a", 100 * KB), true},
      {"Sizes=<10MB", File("a", 10 * MB - 1), true},
      {"Sizes=<100MB", File("a", 10 * MB), true},
      {"Sizes=<1GB", File("a", GB - 1), true},
      {"Sizes=<1GB", File("a", GB), false},
      {"Sizes=<1KB", File("a", -1), true},  // same bucket as the size report counts it in
      {"Sizes=<2KB", File("a", 1), false},
      {"Sizes=<1KB,<2KB", File("a", 1), false},
      {"Sizes=<1KB", Rec(v1::RECORD_TYPE_VIRTUAL_FILE, "v", 5), true},
      {"Sizes=<1KB", Rec(v1::RECORD_TYPE_VIRTUAL_DIRECTORY, "v", 5), false},
  });
  // The report labels and the query labels agree for every bucket edge.
  for (int64_t size : {int64_t{0}, int64_t{1}, KB - 1, KB, 100 * KB - 1, 100 * KB, MB - 1, MB,
                       10 * MB, 100 * MB - 1, 100 * MB, GB - 1, GB, int64_t{1} << 62}) {
    // The size is turned into its label and the label is fed back as a query, which must select
    // that same size. The label must also survive the way to its index and back, since both label
    // and size predicates rely on one numbering.
    const std::string& label = SizeBucket(size);
    Record r = File("a", size);
    EXPECT_TRUE(ParseQuery("Sizes=" + label)(&r)) << size;
    EXPECT_EQ(SizeBucketLabels()[SizeBucketIndex(label)], label);
  }
  EXPECT_EQ(SizeBucket(-5), "<1KB");
  EXPECT_EQ(SizeBucket(100 * KB - 1), "<100KB");
  // Exactly 100 MB is already past "<100MB" and lands in the next bucket.
  EXPECT_EQ(SizeBucket(100 * MB), "<1GB");
  EXPECT_EQ(SizeBucketIndex("<2KB"), -1);
}

// The month is the first seven characters of the stored text, with no time zone arithmetic:
// 2024-04-01T00:00:00+02:00 counts as April, though it is still March in UTC. A query month or a
// stored value of the wrong length matches nothing, even when the two texts are equal. The last
// two rows carry a fitting time on a virtual file and on a directory, and neither is selected.
TEST(QueryTest, Modified) {
  RunCases({
      {"Modified=2024-03", File("a", 0, Times("2024-03-05T10:00:00Z", "2024-03-05T10:00:00Z")),
       true},
      {"Modified=2024-03,2024-04", File("a", 0, Times("2024-04-01T00:00:00+02:00", "x")), true},
      {"Modified=2024-03,2024-04", File("a", 0, Times("2024-05-01T00:00:00Z", "x")), false},
      // Archive entries carry only the modification time; one month must still find them.
      {"Modified=2024-03", Rec(v1::RECORD_TYPE_ARCHIVE_FILE, "z/a",
                               0, {Meta("sorrelby", "FileModifiedTime", "2024-03-09T01:02:03Z")}),
       true},
      // Without a modification time, the last write time stands in.
      {"Modified=2024-03", File("a", 0, {Meta("w", "LastWriteTime", "2024-03-09")}), true},
      {"Modified=2024-3", File("a", 0, Times("2024-3", "2024-3")), false},  // not 7 characters
      {"Modified=2024-03", File("a", 0, Times("2024-0", "2024-0")), false},  // value too short
      {"Modified=2024-03", File("a", 0, {}), false},
      {"Modified=2024-03",
       Rec(v1::RECORD_TYPE_VIRTUAL_FILE, "v", 0, Times("2024-03-01T00:00:00Z", "")), false},
      {"Modified=2024-03",
       Rec(v1::RECORD_TYPE_DIRECTORY, "d", 0, Times("2024-03-01T00:00:00Z", "")), false},
  });
}

// An empty alternative and the word "empty" mean the same here, namely no extension, unlike in
// metadata terms, where the empty one accepts any value. Letter case matters on both sides, and
// only the text after the last dot counts, so "tar.gz" cannot match x.tar.gz.
TEST(QueryTest, Extension) {
  RunCases({
      {"Extension=jpg,jpeg,empty", File("d/a.jpg"), true},
      {"Extension=jpg,jpeg,empty", File("d/b.jpeg"), true},
      {"Extension=jpg,jpeg,empty", File("d/README"), true},
      {"Extension=jpg,jpeg,empty", File("d/photo.JPG"), false},
      {"Extension=pdf", File("REPORT.PDF"), false},
      {"Extension=", File("x/Makefile"), true},
      {"Extension=", File("x/name."), true},
      {"Extension=empty", File("x/Makefile"), true},
      {"Extension=empty", File("x/name."), true},
      {"Extension=empty", File("x/a.txt"), false},
      {"Extension=gz", File("x.tar.gz"), true},
      {"Extension=tar.gz", File("x.tar.gz"), false},
      {"Extension=empty", File("dir.d\\file"), true},
      {"Extension=d\\file", File("dir.d\\file"), false},
      {"Extension=txt", Rec(v1::RECORD_TYPE_DIRECTORY, "dir.txt"), false},
  });
  // Calls the helper directly. A leading dot counts like any other, so ".bashrc" has the extension
  // "bashrc", and a dot in a folder name is not picked up.
  struct {
    const char* path;
    const char* ext;
  } paths[] = {{"a/b.c/d", ""}, {"a/b.c\\d.e", "e"}, {"x.", ""}, {"", ""}, {".bashrc", "bashrc"},
               {"archive.tar.gz", "gz"}, {"a/b/c.TXT", "TXT"}};
  for (const auto& p : paths) EXPECT_EQ(Extension(p.path), p.ext) << p.path;
}

// Values are compared whole and with their case, so "fmt/4" does not match "fmt/43". The key
// splits at its first colon: "dc:element:Title" looks for the name "element:Title" in "dc" and
// therefore misses a field "Title" in the namespace "dc:element". The last row uses names that no
// record carries, which makes even a presence test false.
TEST(QueryTest, MetadataTerms) {
  const Record fmt43 = File("a", 0, Pronom("fmt/43"));
  const Record noMime = File("b", 0, Pronom("fmt/11", ""));
  RunCases({
      {"Format=fmt/43", fmt43, true},
      {"pronom:id=fmt/43", fmt43, true},
      {"Format=fmt/41,fmt/43", fmt43, true},
      {"Format=fmt/4", fmt43, false},
      {"Format=FMT/43", fmt43, false},
      {"Format=fmt/43", Rec(v1::RECORD_TYPE_DIRECTORY, "d", 0, Pronom("fmt/43")), false},
      {"Format=fmt/43", Rec(v1::RECORD_TYPE_VIRTUAL_FILE, "v", 0, Pronom("fmt/43")), true},
      {"Format=fmt/43", File("c"), false},
      {"Mime=empty", noMime, true},
      {"Mime=empty", File("c", 0, Pronom("fmt/1", "text/plain")), false},
      {"Mime=text/plain", File("c", 0, Pronom("fmt/1", "text/plain")), true},
      {"Class=", fmt43, false},                        // no "class" field at all
      {"pronom:id=", fmt43, true},                     // presence test
      {"pronom:id=", File("c"), false},
      {":id=fmt/43", fmt43, true},                     // empty namespace matches any
      {"other:id=fmt/43", fmt43, false},
      {"Duplicates=abc123", File("a", 0, {Meta("sorrelby", "checksum", "",
                                               {Meta("sorrelby", "hash", "abc123")})}), true},
      {"Virus=infected", File("a", 0, {Meta("sorrelby", "virus_scan", "",
                                            {Meta("sorrelby", "virus_outcome", "infected")})}), true},
      {"Virus=infected", File("a", 0, {Meta("sorrelby", "virus_scan", "",
                                            {Meta("sorrelby", "virus_outcome", "clean")})}), false},
      {"Virus=not scanned,infected",
       File("a", 0, {Meta("sorrelby", "virus_outcome", "not scanned")}), true},
      {"OPEX:Title=Annual report", File("a", 0, {Meta("OPEX", "Title", "Annual report")}), true},
      {"OPEX:Title=Annual", File("a", 0, {Meta("OPEX", "Title", "Annual report")}), false},
      {"dc:element:Title=x", File("a", 0, {Meta("dc", "element:Title", "x")}), true},
      {"dc:element:Title=x", File("a", 0, {Meta("dc:element", "Title", "x")}), false},
      {"neverseen-ns:neverseen-name=", fmt43, false},
  });
}

// A null record is no root and fails a compiled term, but it passes trueQuery and counts as the
// unspecified kind in a test by kind.
TEST(QueryTest, Combinators) {
  Record root = Rec(v1::RECORD_TYPE_ROOT, "");
  Record file = File("a.txt", 3);
  EXPECT_TRUE(RootQuery(&root));
  EXPECT_FALSE(RootQuery(&file));
  EXPECT_FALSE(RootQuery(nullptr));
  EXPECT_TRUE(trueQuery(nullptr));
  EXPECT_FALSE(falseQuery(&file));
  EXPECT_FALSE(ParseQuery("Extension=txt")(nullptr));

  QueryFunc files = RecordTypQuery({FILE_, v1::RECORD_TYPE_DIRECTORY});
  EXPECT_TRUE(files(&file));
  EXPECT_FALSE(files(&root));
  EXPECT_FALSE(files(nullptr));
  EXPECT_TRUE(RecordTypQuery({v1::RECORD_TYPE_UNSPECIFIED})(nullptr));

  int calls = 0;
  // Captures the counter by reference, so the copies of the predicate kept inside the combinators
  // all count into the same variable.
  QueryFunc counted = [&](const Record*) {
    ++calls;
    return true;
  };
  // A false left side settles the "and", so the counter stays at 0; in the next pair the left side
  // is true and the counter moves to 1.
  EXPECT_FALSE(JointQuery(falseQuery, counted)(&file));
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(JointQuery(files, counted)(&file));
  EXPECT_EQ(calls, 1);
  // A true left side settles the "or", so the counter is still 1 afterwards.
  EXPECT_TRUE(OrQuery(RootQuery, counted)(&root));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(OrQuery(RootQuery, ParseQuery("Extension=txt"))(&file));
  EXPECT_FALSE(OrQuery(RootQuery, ParseQuery("Extension=pdf"))(&file));
  // A missing operand is dropped, not taken as true or false: either combinator then answers as
  // its remaining side does.
  EXPECT_TRUE(JointQuery(nullptr, files)(&file));
  EXPECT_FALSE(OrQuery(falseQuery, nullptr)(&file));
}

}  // namespace
}  // namespace sorrelby
