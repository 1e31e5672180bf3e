// The output jobs driven over the socket, as the client drives them: build an output tree, run
// the jobs, commit, and look at what lands on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/server_fixture.h"
#include "verify/bagit_validator.h"

namespace sorrelby::jobs {
namespace {

namespace fs = std::filesystem;
using sorrelby::testing::ServerProcess;
using sorrelby::testing::ServerTest;
using sorrelby::testing::TempDir;

// Runs the jobs against a real server process with its own home, input and output folders.
class OutputJobsOverGrpc : public ServerTest {
 protected:
  ServerProcess::Options ServerOptions() override {
    // The definition is in place before the options naming its folder are returned. Two headers
    // for two fields leave the path column unnamed, so the table supplies "Filepath" itself.
    home.Write("definitions/table/meta.toml",
               "graph = \"output\"\n"
               "headers = [\"title\", \"bytes\"]\n"
               "fields = [\n"
               "  [{ namespace = \"OPEX\", name = \"Title\" }],\n"
               "  [{ namespace = \"sorrelby\", name = \"size\" }],\n"
               "]\n");
    ServerProcess::Options o;
    o.env["SORRELBY_HOME"] = home.path();
    return o;
  }

  v1::GetStatusResponse job(v1::JobType type, const std::string& payload = "",
                            const v1::Scope* scope = nullptr) {
    return ServerTest::job(type, scope, payload);
  }
  // The status message is added to the failure text, so a failed job shows its own reason.
  void expectDone(v1::JobType type, const std::string& payload = "",
                  const v1::Scope* scope = nullptr) {
    v1::GetStatusResponse st = job(type, payload, scope);
    EXPECT_EQ(st.status(), v1::STATUS_TYPE_DONE)
        << v1::JobType_Name(type) << ": " << st.message();
  }
  // A fatal assertion leaves only this helper; the calling test goes on after it.
  void addPath(const std::string& path) {
    ASSERT_EQ(ServerTest::addPath(path).status(), v1::STATUS_TYPE_DONE);
  }
  // Ids of the records added so far, by path.
  std::map<std::string, int32_t> idsByPath() { return byPath(); }
  void setField(int32_t id, const std::string& ns, const std::string& name,
                const std::string& value) {
    grpc::ClientContext ctx;
    v1::UpdateFieldRequest req;
    req.set_id(id);
    req.set_overwrite(true);
    req.mutable_field()->set_namespace_(ns);
    req.mutable_field()->set_name(name);
    req.mutable_field()->set_value(value);
    v1::UpdateFieldResponse resp;
    ASSERT_TRUE(sp_->stub().UpdateField(&ctx, req, &resp).ok());
  }

  TempDir home, in, out;
};

TEST_F(OutputJobsOverGrpc, BagWithSidecarsAndTableValidatesOnDisk) {
  in.Write("Box/photo.jpg", "jpeg bytes");
  // The title holds a comma, an ampersand and angle brackets, so it needs quotes in the CSV and
  // entities in the XML.
  in.Write("Box/photo.json", R"({"id": "A1", "meta": {"title": "Harbour, & <Sea>"}})");
  in.Write("Box/notes 100%.txt", "notes\n");
  in.Write("Box/sub/deep.txt", "deep");
  addPath(in.path() + "/Box");
  std::map<std::string, int32_t> ids = idsByPath();
  const int32_t json = ids.at(in.path() + "/Box/photo.json");

  v1::Scope sidecars;
  // Only photo.json is in the import's scope, yet its title is expected in the sidecar and the
  // table row of photo.jpg.
  sidecars.add_ids(json);
  expectDone(v1::JOB_TYPE_IMPORT, "loc", &sidecars);
  std::vector<int32_t> all;  // the client sends every ticked record, not just the top one
  for (auto& [path, id] : ids) all.push_back(id);
  linkToOutput(all);
  v1::Scope output;
  output.set_graph(v1::GRAPH_TYPE_OUTPUT);
  // Supplies the OPEX title that the sidecars and the table read. They read it when their texts
  // are checked or produced, so it has to be there before the commit.
  expectDone(v1::JOB_TYPE_MAPPING, "loc-opex", &output);
  // Bagit refuses files that share no checksum algorithm, so checksums come before it. Two
  // algorithms are run, and a manifest is expected for each.
  expectDone(v1::JOB_TYPE_SHA256, "", &output);
  expectDone(v1::JOB_TYPE_MD5, "", &output);
  // The order of these three jobs shapes the result. The table comes before OPEX, so that meta.csv
  // gets a sidecar as well, and Bagit comes last, so that everything added so far moves into
  // "data".
  expectDone(v1::JOB_TYPE_TABLE_OUTPUT, "meta");
  expectDone(v1::JOB_TYPE_OPEX);
  expectDone(v1::JOB_TYPE_BAGIT);
  setField(2, "sorrelby", "output_location", out.path() + "/bag");
  expectDone(v1::JOB_TYPE_COMMIT);

  const fs::path bag = out.path() + "/bag";
  // Checks the bag as it lies on disk, apart from the server's own account of it.
  std::vector<std::string> problems = bagcheck::Validate(bag);
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
  EXPECT_TRUE(fs::exists(bag / "manifest-sha256.txt"));
  EXPECT_TRUE(fs::exists(bag / "manifest-md5.txt"));
  EXPECT_EQ(bagcheck::readFile(bag / "bagit.txt"),
            "BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8");

  // The sidecar shows the title with XML entities, while the table below shows the same title with
  // plain characters inside quotes.
  EXPECT_EQ(bagcheck::readFile(bag / "data/Box/photo.jpg.opex"),
            "<OPEXMetadata xmlns=\"http://www.openpreservationexchange.org/opex/v1.0\">\n"
            "  <Properties>\n"
            "    <Title>Harbour, &amp; &lt;Sea&gt;</Title>\n"
            "    <Description></Description>\n"
            "  </Properties>\n"
            "</OPEXMetadata>");
  // A folder's sidecar lies beside the folder, not in it.
  EXPECT_TRUE(fs::exists(bag / "data/Box.opex"));
  EXPECT_TRUE(fs::exists(bag / "data/Box/sub/deep.txt.opex"));
  // The table lists the tree below its own folder ("data"), sidecars included, itself not.
  std::string csv = bagcheck::readFile(bag / "data/meta.csv");
  // Searching backwards from position 0 tests for a prefix. Box is the first row, with no title;
  // its size is left open.
  EXPECT_EQ(csv.rfind("Filepath,title,bytes\nBox,,", 0), 0u) << csv;
  // The leading line feed ties each text to the start of a row. The sizes are the lengths of the
  // texts written above: "jpeg bytes" is 10, "deep" is 4, and "notes" with its line feed is 6.
  for (const char* row : {"\nBox/photo.jpg,\"Harbour, & <Sea>\",10\n", "\nBox/sub/deep.txt,,4\n",
                          "\nBox/notes 100%.txt,,6\n", "\nmeta.csv.opex,,"})
    EXPECT_NE(csv.find(row), std::string::npos) << row << " in " << csv;
  // The comma after the name keeps this from matching the row of meta.csv.opex.
  EXPECT_EQ(csv.find("\nmeta.csv,"), std::string::npos) << csv;
}

TEST_F(OutputJobsOverGrpc, FailuresReachTheStatusTable) {
  in.Write("a.txt", "a");
  addPath(in.path() + "/a.txt");
  linkToOutput({idsByPath().at(in.path() + "/a.txt")});
  // No checksum job has run, so a.txt has no algorithm to offer.
  v1::GetStatusResponse st = job(v1::JOB_TYPE_BAGIT);
  EXPECT_EQ(st.status(), v1::STATUS_TYPE_FAILED);
  EXPECT_EQ(st.message(), "need to run a checksum action before creating a bag");

  v1::Scope scope;
  scope.set_graph(v1::GRAPH_TYPE_OUTPUT);
  st = job(v1::JOB_TYPE_MAPPING, "no-such-mapping", &scope);
  EXPECT_EQ(st.status(), v1::STATUS_TYPE_FAILED);
  EXPECT_EQ(st.message(), "no definition found");

  // The JSON breaks off after a key, so the import has to fail while parsing.
  in.Write("bad.json", "{\"id\": ");
  addPath(in.path() + "/bad.json");
  v1::Scope sidecar;
  sidecar.add_ids(idsByPath().at(in.path() + "/bad.json"));
  st = job(v1::JOB_TYPE_IMPORT, "loc", &sidecar);
  EXPECT_EQ(st.status(), v1::STATUS_TYPE_FAILED);
  // Only part of the message is compared, which leaves its other wording free.
  EXPECT_NE(st.message().find("parse error"), std::string::npos) << st.message();

  // Table output and OPEX never fail.
  EXPECT_EQ(job(v1::JOB_TYPE_TABLE_OUTPUT, "no-such-table").status(), v1::STATUS_TYPE_DONE);
  // Being done means only that the records were added. The texts are made later, so a text that
  // cannot be written shows up at the commit.
  EXPECT_EQ(job(v1::JOB_TYPE_OPEX).status(), v1::STATUS_TYPE_DONE);
}

}  // namespace
}  // namespace sorrelby::jobs
