// Format identification through the real server.
#include <gtest/gtest.h>

#include <map>

#include "testing/server_fixture.h"

namespace sorrelby {
namespace {

using testing::ServerTest;

// A 1x1 grey PNG.
const char* kPngHex =
    "89504e470d0a1a0a0000000d49484452000000010000000108000000003a7e9b550000000a49444154789c6360"
    "00000002000148afa4710000000049454e44ae426082";

// Turns each pair of hex digits into one byte, so "89" becomes 0x89. A single digit left at the
// end is ignored, and a pair that does not start with a hex digit makes std::stoi throw.
std::string fromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Each test starts with a folder holding a PNG and, one level down, a text file, so the job meets
// both a binary and a text format as well as directories.
class SiegfriedGrpcTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    dir_ = files_.Mkdir("coll");
    files_.Write("coll/image.png", fromHex(kPngHex));
    files_.Write("coll/sub/notes.txt", "plain text\n");
  }

  // The identification trees of a record: each as field name -> value.
  static std::vector<std::map<std::string, std::string>> identifications(
      const v1::GetRecordResponse& r, int* trees) {
    // Trees are counted apart from the identifications, because a tree with an empty list would
    // add nothing to the returned vector.
    std::vector<std::map<std::string, std::string>> out;
    *trees = 0;
    for (const auto& top : r.metadata()) {
      if (top.field().name() != "format_identification") continue;
      ++*trees;
      // Children are read by position: 0 is the signature details, 1 the version and 2 the list of
      // identifications. Reordering the tree in SiegfriedAction breaks this test.
      EXPECT_EQ(top.children(0).field().value(),
                "DROID_SignatureFile_V122.xml; container-signature-20260119.xml");
      EXPECT_EQ(top.children(1).field().namespace_(), "siegfried");
      EXPECT_EQ(top.children(1).field().value(), "1.11.4");
      for (const auto& ident : top.children(2).children()) {
        std::map<std::string, std::string> values;
        for (const auto& f : ident.children()) {
          // Each field carries the name of the identifier that produced it as its namespace, not
          // the "siegfried" of the surrounding nodes.
          EXPECT_EQ(f.field().namespace_(), "pronom");
          values[f.field().name()] = f.field().value();
        }
        out.push_back(values);
      }
    }
    return out;
  }

  std::string dir_;
};

TEST_F(SiegfriedGrpcTest, FilesGetTheirFormatsOnceAndFoldersAreLeftAlone) {
  ASSERT_EQ(addPath(dir_).status(), v1::STATUS_TYPE_DONE);

  // The second run finds the records already identified, so it must finish normally while adding
  // neither trees nor counts; the checks below rely on both runs being over.
  for (int run = 0; run < 2; ++run) {
    v1::GetStatusResponse st = job(v1::JOB_TYPE_SIEGFRIED);
    ASSERT_EQ(st.status(), v1::STATUS_TYPE_DONE) << st.message();
  }

  std::map<std::string, std::string> ids;
  for (const auto& [path, id] : byPath()) {
    v1::GetRecordResponse r = get(id);
    int trees = 0;
    auto found = identifications(r, &trees);
    if (r.typ() == v1::RECORD_TYPE_DIRECTORY) {
      EXPECT_EQ(trees, 0) << r.path();
      continue;
    }
    EXPECT_EQ(trees, 1) << r.path() << " identified more than once";
    // Stops the test here if the list is empty, since the next lines read its first element.
    ASSERT_EQ(found.size(), 1u) << r.path();
    // Keys the id by the part after the last slash, so a path ending in "coll/sub/notes.txt" is
    // stored under "notes.txt".
    ids[r.path().substr(r.path().rfind('/') + 1)] = found[0]["id"];
    EXPECT_EQ(found[0].size(), 7u);  // id, format, version, mime, class, basis, warning
  }
  EXPECT_EQ(ids["image.png"], "fmt/11");
  EXPECT_EQ(ids["notes.txt"], "x-fmt/111");

  // Counts of 1 after two runs show that the skipped second pass left the reports alone.
  auto byId = report(v1::REPORT_TYPE_FILE_FORMAT);
  EXPECT_EQ(byId["fmt/11"], 1);
  EXPECT_EQ(byId["x-fmt/111"], 1);
  EXPECT_EQ(report(v1::REPORT_TYPE_MIME_TYPE)["image/png"], 1);
  EXPECT_EQ(report(v1::REPORT_TYPE_FORMAT_CLASS)["Image (Raster)"], 1);

  // The schema record lists the identification fields once, without values.
  int schemaTrees = 0;
  // Record 0 is the schema record. It describes the fields a job can write, so the names are
  // present but the values are empty.
  const v1::GetRecordResponse schema = get(0);
  for (const auto& top : schema.metadata()) {
    if (top.field().name() != "format_identification") continue;
    ++schemaTrees;
    const auto& ident = top.children(2).children(0);
    ASSERT_EQ(ident.children_size(), 7);
    EXPECT_EQ(ident.children(0).field().name(), "id");
    EXPECT_EQ(ident.children(0).field().value(), "");
  }
  EXPECT_EQ(schemaTrees, 1);
}

}  // namespace
}  // namespace sorrelby
