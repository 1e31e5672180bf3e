/*
 * Tests the bag job from the choice of algorithms to a bag committed to disk. Most cases build a
 * small output tree in a MemStore, attach made-up checksums, run Bagit and then read a tag file
 * through produce, which is what triggers the making of its text. Made-up hashes are enough there
 * because a manifest copies a checksum it finds on a record. The last test uses real files and
 * real hashes, commits the bag and runs a validator over the result.
 */
#include "packaging/bagit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commit/commit.h"
#include "hashing/hash_action.h"
#include "memstore/memstore.h"
#include "metadata/field_path.h"
#include "packaging/output_jobs.h"
#include "store/read_closers.h"
#include "testing/server_process.h"
#include "testing/store_records.h"
#include "verify/bagit_validator.h"

namespace sorrelby::jobs {
namespace {

using namespace testsupport;
constexpr GraphType OUT = v1::GRAPH_TYPE_OUTPUT;

// Runs the real hash action, so the record must point to a readable file. A failed ASSERT leaves
// just this helper; the calling test goes on.
void checksum(Store& s, int32_t id, const std::string& label) {
  Reports rep;
  ASSERT_FALSE(hashActionFromLabel(label)->Do(s.Get(id), s, id, rep));
}

// Only the checksum node, for algorithm-choice tests that need no file.
void fakeChecksum(Store& s, int32_t id, const std::string& label, const std::string& hash) {
  s.Mutate(id, [&](Record& r) {
    r.metadata.push_back(Meta(SorrelbyNamespace, "checksum", "",
                              {Meta(SorrelbyNamespace, "algorithm", label),
                               Meta(SorrelbyNamespace, "hash", hash)}));
  });
}

// Depth 0 is the parent itself and is passed over. SkipDir on each child keeps the walk from going
// deeper, so the result holds direct children in walk order.
std::vector<std::string> childNames(Store& s, int32_t parent) {
  std::vector<std::string> out;
  s.WalkRead(parent, OUT, [&](const Record& r, int32_t, int depth) {
    if (depth == 0) return Error();
    out.push_back(OutputName(r));
    return Error::SkipDir();
  });
  return out;
}

// Gives -1 when no direct child has the name, and the last match if several do.
int32_t childNamed(Store& s, int32_t parent, const std::string& name) {
  int32_t found = -1;
  s.WalkRead(parent, OUT, [&](const Record& r, int32_t id, int depth) {
    if (depth == 0) return Error();
    if (OutputName(r) == name) found = id;
    return Error::SkipDir();
  });
  return found;
}

// Failures come back as text starting with "error: ", so a test can compare success and failure
// with the same string check. The reader is closed before the result is examined, so it is also
// closed after a failed read.
std::string produce(Store& s, int32_t id) {
  Result<ReadCloserPtr> in = GetReadCloser(s, id);
  if (!in) return "error: " + in.err.text();
  Result<std::string> text = ReadAll(*in.value);
  in.value->Close();
  return text ? text.value : "error: " + text.err.text();
}

TEST(Bagit, ManifestNamesAndOrder) {
  EXPECT_EQ(bagalgos, (std::vector<std::string>{"SHA512", "SHA256", "SHA1", "MD5", "blake2b-512",
                                                "blake2b-256"}));
  // The last two cases show that unknown labels give an empty name and that the match is
  // case-sensitive.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SHA512", "manifest-sha512.txt"},           {"SHA256", "manifest-sha256.txt"},
      {"SHA1", "manifest-sha1.txt"},               {"MD5", "manifest-md5.txt"},
      {"blake2b-512", "manifest-blake2b512.txt"},  {"blake2b-256", "manifest-blake2b256.txt"},
      {"CRC", ""},                                 {"sha256", ""}};
  for (const auto& [label, name] : cases) EXPECT_EQ(manifestName(label), name) << label;
  // 18 characters, a line feed and 34 more; a final line feed would make it 54.
  EXPECT_EQ(bagitDeclaration.size(), 53u);
  EXPECT_EQ(bagitDeclaration, "BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8");
}

TEST(Bagit, AlgorithmsCommonToEveryFile) {
  MemStore s;
  int32_t a = add(s, -1, v1::RECORD_TYPE_FILE, "/x/a", OUT);
  int32_t b = add(s, -1, v1::RECORD_TYPE_FILE, "/x/b", OUT);
  // It gets no checksum, so if it were considered the expected list would be empty.
  int32_t v = add(s, -1, v1::RECORD_TYPE_VIRTUAL_FILE, "v.csv", OUT);  // not considered
  for (int32_t id : {a, b}) {
    fakeChecksum(s, id, "MD5", "m");
    fakeChecksum(s, id, "SHA256", "s");
    fakeChecksum(s, id, "CRC", "c");
  }
  fakeChecksum(s, b, "SHA512", "x");
  (void)v;
  // SHA512 is missing on the first file and CRC is not a bag algorithm, so both drop out. The
  // result follows bagalgos, not the order in which the checksums were added.
  EXPECT_EQ(algoWalker(s), (std::vector<std::string>{"SHA256", "MD5"}));

  MemStore none;
  add(none, -1, v1::RECORD_TYPE_DIRECTORY, "/d", OUT);
  EXPECT_TRUE(algoWalker(none).empty());
  Error e = Bagit(none);
  EXPECT_EQ(e.text(), "need to run a checksum action before creating a bag");
  // The job must fail before it creates "data", so the directory is still directly below the root.
  EXPECT_EQ(childNames(none, OUTPUT_GRAPH), std::vector<std::string>{"d"});  // unchanged

  MemStore disjoint;
  // MD5 is the candidate from one file and SHA1 from the other, so nothing is left although both
  // files have a checksum.
  fakeChecksum(disjoint, add(disjoint, -1, v1::RECORD_TYPE_FILE, "/a", OUT), "MD5", "m");
  fakeChecksum(disjoint, add(disjoint, -1, v1::RECORD_TYPE_FILE, "/b", OUT), "SHA1", "s");
  EXPECT_EQ(Bagit(disjoint).text(), "need to run a checksum action before creating a bag");
}

TEST(Bagit, BagInfoOrderAndTotals) {
  auto root = [](std::vector<std::pair<std::string, std::string>> fields) {
    Forest f;
    Meta group("bagit", "bagit");
    for (auto& [n, v] : fields) group.children.push_back(Meta("bagit", n, v));
    f.push_back(group);
    f.push_back(Meta(SorrelbyNamespace, "output_name", "Output"));
    return f;
  };
  // 1048576 is 1024 * 1024, hence "1.0 MB"; the 12 after the dot is the file count passed in
  // below.
  const std::string tail = "Bag-Size: 1.0 MB\nPayload-Oxum: 1048576.12\n";
  struct Case {
    std::vector<std::pair<std::string, std::string>> fields;
    std::string want;
  };
  // The cases vary where the leading run of contact fields stops, since that decides which fields
  // stand above Bagging-Date. In the last one writeBagInfo itself drops the two generated labels,
  // in either case of letters, while the empty value is already left out by QueryNS.
  const std::vector<Case> cases = {
      {{{"Source-Organization", "Archive"}, {"Contact-Name", "Ada"}},
       "Source-Organization: Archive\nContact-Name: Ada\nBagging-Date: 2026-03-01\n" + tail},
      {{{"Source-Organization", "Archive"}, {"External-Identifier", "E1"}, {"Bag-Count", "1 of 2"}},
       "Source-Organization: Archive\nBagging-Date: 2026-03-01\nExternal-Identifier: E1\n" +
           tail + "Bag-Count: 1 of 2\n"},
      // A field of another name ends the first group; External-Identifier then comes last.
      {{{"Bag-Count", "1"}, {"External-Identifier", "E1"}, {"Contact-Name", "Ada"}},
       "Bagging-Date: 2026-03-01\n" + tail + "Bag-Count: 1\nExternal-Identifier: E1\nContact-Name: Ada\n"},
      // Empty values are left out; lines the bag makes itself are never repeated.
      {{{"Contact-Name", ""}, {"Payload-Oxum", "1.1"}, {"bag-size", "big"}},
       "Bagging-Date: 2026-03-01\n" + tail},
  };
  for (const Case& c : cases)
    EXPECT_EQ(writeBagInfo(root(c.fields), 1048576, 12, "2026-03-01"), c.want);
}

TEST(Bagit, JobMovesPayloadIntoDataAndAddsTagFiles) {
  MemStore s;
  int32_t box = add(s, -1, v1::RECORD_TYPE_DIRECTORY, "/in/box", OUT);
  int32_t a = add(s, box, v1::RECORD_TYPE_FILE, "/in/box/a.txt", OUT);
  int32_t z = add(s, -1, v1::RECORD_TYPE_FILE, "/in/z.txt", OUT);
  // Both files need both labels, or the job would make fewer than two manifests.
  for (int32_t id : {a, z}) {
    fakeChecksum(s, id, "SHA256", "s");
    fakeChecksum(s, id, "MD5", "m");
  }
  ASSERT_FALSE(Bagit(s));
  // The children come back sorted by name, not in the order in which the job added them.
  EXPECT_EQ(childNames(s, OUTPUT_GRAPH),
            (std::vector<std::string>{"bag-info.txt", "bagit.txt", "data", "manifest-md5.txt",
                                      "manifest-sha256.txt"}));
  int32_t data = childNamed(s, OUTPUT_GRAPH, "data");
  EXPECT_EQ(s.Get(data).typ, v1::RECORD_TYPE_VIRTUAL_DIRECTORY);
  EXPECT_EQ(childNames(s, data), (std::vector<std::string>{"box", "z.txt"}));
  int32_t decl = childNamed(s, OUTPUT_GRAPH, "bagit.txt");
  EXPECT_EQ(s.Get(decl).typ, v1::RECORD_TYPE_VIRTUAL_FILE);
  EXPECT_EQ(produce(s, decl), bagitDeclaration);
  int32_t md5 = childNamed(s, OUTPUT_GRAPH, "manifest-md5.txt");
  // Bagit only attaches the contents; the read on the next line is what produces the text.
  EXPECT_FALSE(s.Contents(md5)->Materialised());
  EXPECT_EQ(produce(s, md5), "m data/box/a.txt\nm data/z.txt\n");
  // The record was added with size 0. The two lines take 17 and 13 bytes with their line feeds,
  // and producing the text stores that sum.
  EXPECT_EQ(s.Get(md5).size, 30);
}

TEST(Bagit, ManifestPathsFollowWhereTheCommitWrites) {
  MemStore s;
  int32_t sub = add(s, -1, v1::RECORD_TYPE_VIRTUAL_DIRECTORY, "sub", OUT);
  int32_t b = add(s, sub, v1::RECORD_TYPE_FILE, "/in/b.txt", OUT);
  // A grouping adds no folder to the path, so the file below it lands in data/sub, beside b.txt.
  int32_t g = add(s, sub, v1::RECORD_TYPE_VIRTUAL_GROUPING, "group", OUT);
  int32_t c = add(s, g, v1::RECORD_TYPE_FILE, "/in/c 100%.txt", OUT);
  int32_t renamed = add(s, -1, v1::RECORD_TYPE_FILE, "/in/old.txt", OUT);
  // The output name replaces the last part of the source path, so the manifest must say new.txt.
  s.Mutate(renamed, [](Record& r) { r.metadata.push_back(Meta(SorrelbyNamespace, "output_name", "new.txt")); });
  // Putting the id into the hash shows which record each manifest line came from.
  for (int32_t id : {b, c, renamed}) fakeChecksum(s, id, "SHA1", "h" + std::to_string(id));
  ASSERT_FALSE(Bagit(s));
  std::string text = produce(s, childNamed(s, OUTPUT_GRAPH, "manifest-sha1.txt"));
  EXPECT_EQ(text, "h" + std::to_string(renamed) + " data/new.txt\nh" + std::to_string(b) +
                      " data/sub/b.txt\nh" + std::to_string(c) + " data/sub/c 100%25.txt\n");
}

TEST(Bagit, VirtualPayloadIsProducedAndHashedForTheManifest) {
  MemStore s;
  int32_t f = add(s, -1, v1::RECORD_TYPE_FILE, "/in/a", OUT);
  fakeChecksum(s, f, "MD5", "aaa");
  int32_t v = add(s, -1, v1::RECORD_TYPE_VIRTUAL_FILE, "table.csv", OUT);
  auto contents = std::make_shared<StringContents>("abc");
  s.PutContents(v, contents);
  ASSERT_FALSE(Bagit(s));
  std::string text = produce(s, childNamed(s, OUTPUT_GRAPH, "manifest-md5.txt"));
  // The manifest needs the contents both materialised and hashed, yet they may be produced just
  // once.
  EXPECT_EQ(contents->produced, 1);
  // The file keeps its made-up hash, while the virtual one had none and gets the real MD5 of
  // "abc".
  EXPECT_EQ(text, "aaa data/a\n900150983cd24fb0d6963f7d28e17f72 data/table.csv\n");
  // The computed checksum is kept on the record, so a later read of the manifest can reuse it.
  EXPECT_EQ(countTop(s.Get(v), "checksum"), 1);
}

// Two records the commit writes to the same place leave one file on disk: the later one.
TEST(Bagit, SamePlaceCountsOnceAsTheLaterRecord) {
  MemStore s;
  int32_t d1 = add(s, -1, v1::RECORD_TYPE_DIRECTORY, "/one/d", OUT);
  // As a grouping adds no path level, both x files end up as data/d/x.
  int32_t z = add(s, -1, v1::RECORD_TYPE_VIRTUAL_GROUPING, "z", OUT);  // walked after d
  int32_t d2 = add(s, z, v1::RECORD_TYPE_DIRECTORY, "/two/d", OUT);
  int32_t x1 = add(s, d1, v1::RECORD_TYPE_FILE, "/one/d/x", OUT, 3);
  int32_t x2 = add(s, d2, v1::RECORD_TYPE_FILE, "/two/d/x", OUT, 5);
  fakeChecksum(s, x1, "MD5", "first");
  fakeChecksum(s, x2, "MD5", "second");
  ASSERT_FALSE(Bagit(s));
  EXPECT_EQ(produce(s, childNamed(s, OUTPUT_GRAPH, "manifest-md5.txt")), "second data/d/x\n");
  std::string info = produce(s, childNamed(s, OUTPUT_GRAPH, "bag-info.txt"));
  // Only the later record counts: 5 bytes in one file. Counting both would give 8.2.
  EXPECT_NE(info.find("Bag-Size: 5 B\nPayload-Oxum: 5.1\n"), std::string::npos) << info;
}

TEST(Bagit, ManifestFailures) {
  MemStore s;
  int32_t f = add(s, -1, v1::RECORD_TYPE_FILE, "/in/a", OUT);
  fakeChecksum(s, f, "SHA256", "x");
  int32_t v = add(s, -1, v1::RECORD_TYPE_VIRTUAL_FILE, "v.csv", OUT);
  // The manifest materialises the payload first, so this message reaches its reader unchanged,
  // even though the other file has a usable checksum.
  s.PutContents(v, std::make_shared<StringContents>("", false, "cannot produce"));
  ASSERT_FALSE(Bagit(s));
  EXPECT_EQ(produce(s, childNamed(s, OUTPUT_GRAPH, "manifest-sha256.txt")), "error: cannot produce");

  // A record that names the algorithm but holds no checksum for it, and so is never hashed.
  MemStore t;
  int32_t g = add(t, -1, v1::RECORD_TYPE_FILE, "/in/b", OUT);
  t.Mutate(g, [](Record& r) {
    r.metadata.push_back(Meta(SorrelbyNamespace, "checksum", "", {Meta(SorrelbyNamespace, "algorithm", "MD5")}));
  });
  // The job accepts the file because algoWalker looks for the algorithm node and not for a hash.
  // The gap shows up when the manifest is produced and the second lookup is still empty.
  ASSERT_FALSE(Bagit(t));
  EXPECT_EQ(produce(t, childNamed(t, OUTPUT_GRAPH, "manifest-md5.txt")),
            "error: unable to generate a hash for b");
}

TEST(Bagit, CommittedBagValidates) {
  sorrelby::testing::TempDir in, out;
  MemStore s;
  int32_t box = add(s, -1, v1::RECORD_TYPE_DIRECTORY, in.Mkdir("box"), OUT);
  // The set covers a name with "%" and a blank, a nested file, a larger file and an empty one. The
  // sizes passed must match the bytes written, since Payload-Oxum is summed from the records.
  std::vector<int32_t> files = {
      add(s, box, v1::RECORD_TYPE_FILE, in.Write("box/a.txt", "alpha\n"), OUT, 6),
      add(s, box, v1::RECORD_TYPE_FILE, in.Write("box/100% b.txt", "beta"), OUT, 4),
      add(s, -1, v1::RECORD_TYPE_FILE, in.Write("c.bin", std::string(5000, 'c')), OUT, 5000),
      add(s, -1, v1::RECORD_TYPE_FILE, in.Write("empty", ""), OUT, 0),
  };
  int32_t g = add(s, box, v1::RECORD_TYPE_VIRTUAL_GROUPING, "grouped", OUT);
  files.push_back(add(s, g, v1::RECORD_TYPE_FILE, in.Write("d.txt", "delta"), OUT, 5));
  int32_t v = add(s, box, v1::RECORD_TYPE_VIRTUAL_FILE, "notes.csv", OUT);
  s.PutContents(v, std::make_shared<StringContents>("x,y\n"));
  s.Mutate(v, [](Record& r) { r.size = 4; });  // as its producer would
  // The virtual notes.csv is left out on purpose of this loop, so its hashes have to be made while
  // the manifests are written.
  for (int32_t id : files) {
    checksum(s, id, "SHA256");
    checksum(s, id, "MD5");
  }
  s.Mutate(OUTPUT_GRAPH, [&](Record& r) {
    r.metadata.push_back(Meta(SorrelbyNamespace, "output_location", out.path() + "/bag"));
    r.metadata.push_back(Meta("bagit", "bagit", "", {Meta("bagit", "Contact-Name", "Ada")}));
  });
  ASSERT_FALSE(Bagit(s));
  // The commit must follow Bagit, as it is what writes the tree and produces the tag texts.
  Error e = CommitJob(s);
  ASSERT_FALSE(e) << e.text();
  std::vector<std::string> problems = bagcheck::Validate(out.path() + "/bag");
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
  std::string info = bagcheck::readFile(out.path() + "/bag/bag-info.txt");
  // Compares just the start of the text, because the date after it is the day of the run.
  EXPECT_EQ(info.rfind("Contact-Name: Ada\nBagging-Date: ", 0), 0u) << info;

  // The validator itself notices a damaged bag.
  std::ofstream(out.path() + "/bag/data/c.bin", std::ios::app) << "x";
  // The added byte makes c.bin 5001 bytes long, so neither its checksums nor the total in
  // Payload-Oxum match any more.
  EXPECT_FALSE(bagcheck::Validate(out.path() + "/bag").empty());
}

}  // namespace
}  // namespace sorrelby::jobs
