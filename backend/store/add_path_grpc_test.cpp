// Adding content through the running server: PutFilePath, the records it makes, the prepared
// reports and their digest, and removing records again.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <thread>

#include "testing/server_fixture.h"

namespace sorrelby {
namespace {

using testing::ServerProcess;
using testing::ServerTest;

// Wraps the calls these tests repeat. The checks inside list, available and report do not stop a
// test: after a failed call they still return the reply, so later checks may fail as well.
class AddPathServer : public ServerTest {
 protected:
  // `exclude` is optional so that a test can tell a request without the choice from one that says
  // false.
  v1::GetStatusResponse add(const std::string& path, std::optional<bool> exclude = {}) {
    return addPath(path, exclude);
  }
  v1::GetStatusResponse unarchive(int32_t id) {
    v1::Scope scope;
    scope.add_ids(id);
    return job(v1::JOB_TYPE_UNARCHIVE, &scope);
  }
  // With display on, nodes carry short names such as "a.txt"; with it off, full paths, which
  // paths() below relies on.
  v1::ListRecordsResponse list(bool display = true) {
    grpc::ClientContext ctx;
    v1::ListRecordsRequest req;
    req.set_display(display);
    v1::ListRecordsResponse resp;
    EXPECT_TRUE(sp_->stub().ListRecords(&ctx, req, &resp).ok());
    return resp;
  }
  v1::PreparedFeatureAvailableResponse available() {
    grpc::ClientContext ctx;
    v1::PreparedFeatureAvailableResponse resp;
    EXPECT_TRUE(sp_->stub().PreparedFeatureAvailable(&ctx, {}, &resp).ok());
    return resp;
  }
  // Keeps the order of the reply, so comparing with a list checks the order of the rows too.
  std::vector<std::pair<std::string, int32_t>> report(v1::ReportType t) {
    grpc::ClientContext ctx;
    v1::PreparedFeatureCountRequest req;
    req.set_report(t);
    v1::PreparedFeatureCountResponse resp;
    EXPECT_TRUE(sp_->stub().PreparedFeatureCount(&ctx, req, &resp).ok());
    std::vector<std::pair<std::string, int32_t>> out;
    for (const auto& f : resp.features()) out.emplace_back(f.value(), f.count());
    return out;
  }

};

// "name(kind)" per node, children in brackets.
std::string shape(const v1::ListRecordsResponse& n) {
  // A folder F of kind 4 holding one file of kind 3 reads "F(4)[x.txt(3)]".
  std::string s = n.name() + "(" + std::to_string(n.typ()) + ")";
  if (n.children_size() == 0) return s;
  s += "[";
  for (int i = 0; i < n.children_size(); ++i) s += (i ? " " : "") + shape(n.children(i));
  return s + "]";
}

TEST_F(AddPathServer, FolderBecomesRecordsWithFileInformationAndReports) {
  // The sizes are 2, 1, 500 and 0 bytes. README has neither content nor extension, which gives the
  // "0" and "empty" rows checked below.
  files_.Write("F/z.txt", "zz");
  files_.Write("F/sub/x.txt", "x");
  files_.Write("F/a.txt", std::string(500, 'a'));
  files_.Write("F/README", "");
  std::string F = files_.path() + "/F";
  EXPECT_EQ(list().name(), "Input - add content to get started");
  ASSERT_EQ(add(F).status(), v1::STATUS_TYPE_DONE);

  // Kind 3 is a file and 4 a folder. Names sort by bytes, so README with its capitals comes before
  // a.txt.
  EXPECT_EQ(shape(list()), "Input(2)[F(4)[README(3) a.txt(3) sub(4)[x.txt(3)] z.txt(3)]]");
  // Ids in walk order: F 3, README 4, a.txt 5, sub 6, x.txt 7, z.txt 8.
  v1::GetRecordResponse a = get(5);
  EXPECT_EQ(a.typ(), v1::RECORD_TYPE_FILE);
  EXPECT_EQ(a.path(), F + "/a.txt");
  EXPECT_EQ(a.size(), 500);
  // The name, the modification time, and the group of four times.
  ASSERT_EQ(a.metadata_size(), 3);
  EXPECT_EQ(a.metadata(0).field().value(), "a.txt");
  EXPECT_EQ(a.metadata(1).field().name(), "FileModifiedTime");
  // Takes Z or a numeric offset, so the test passes in any time zone.
  EXPECT_TRUE(std::regex_match(a.metadata(1).field().value(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")))
      << a.metadata(1).field().value();
  const auto& basic = a.metadata(2);
  EXPECT_EQ(basic.field().namespace_(), "sorrelby_windows");
  EXPECT_EQ(basic.field().name(), "file_information_basic");
  std::vector<std::string> names;
  for (const auto& c : basic.children()) names.push_back(c.field().name());
  EXPECT_EQ(names, (std::vector<std::string>{"CreationTime", "LastAccessTime", "LastWriteTime",
                                             "ChangeTime"}));
  // Child 2 is LastWriteTime, which has to agree with the modification time shown on its own.
  EXPECT_EQ(basic.children(2).field().value(), a.metadata(1).field().value());
  EXPECT_EQ(get(7).path(), F + "/sub/x.txt");

  auto av = available();
  std::vector<int> got(av.report().begin(), av.report().end());
  EXPECT_EQ(got, (std::vector<int>{v1::REPORT_TYPE_SIZES, v1::REPORT_TYPE_MODIFIED,
                                   v1::REPORT_TYPE_EXTENSIONS}));
  // The files add up to 503 bytes, shown to two significant digits as 500 B. The folders are F and
  // sub.
  EXPECT_EQ(av.digest(), "4 files in the input pane, 2 folders, with a total size of 500 B.");
  EXPECT_EQ(report(v1::REPORT_TYPE_EXTENSIONS),
            (std::vector<std::pair<std::string, int32_t>>{{"txt", 3}, {"empty", 1}}));
  // The smaller count comes first here, so these rows are not ordered by falling count.
  EXPECT_EQ(report(v1::REPORT_TYPE_SIZES),
            (std::vector<std::pair<std::string, int32_t>>{{"0", 1}, {"<1KB", 3}}));

  // Removing README and x.txt from the input takes their counts off.
  {
    grpc::ClientContext ctx;
    v1::LinkRecordsRequest req;
    // Moving records from the input to the unlinked graph is how a client removes them.
    req.set_target(v1::GRAPH_TYPE_UNLINKED);
    req.set_origin(v1::GRAPH_TYPE_INPUT);
    req.add_records(4);
    req.add_records(7);
    v1::LinkRecordsResponse resp;
    ASSERT_TRUE(sp_->stub().LinkRecords(&ctx, req, &resp).ok());
  }
  // txt falls from 3 to 2 with x.txt gone. README was the only file under "empty", so that row has
  // to vanish rather than stay at 0.
  std::vector<std::pair<std::string, int32_t>> want = {{"txt", 2}};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The counts may change after the reply to LinkRecords, so the test polls for up to ten seconds.
  // The check after the loop reports the last rows if they never match.
  while (report(v1::REPORT_TYPE_EXTENSIONS) != want && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(report(v1::REPORT_TYPE_EXTENSIONS), want);
  EXPECT_EQ(report(v1::REPORT_TYPE_SIZES), (std::vector<std::pair<std::string, int32_t>>{{"<1KB", 2}}));
  // 502 bytes, to two significant digits.
  EXPECT_EQ(available().digest(), "2 files in the input pane, 2 folders, with a total size of 500 B.");
}

TEST_F(AddPathServer, SingleFilesAndFailures) {
  std::string one = files_.Write("one.pdf", "%PDF");
  ASSERT_EQ(add(one).status(), v1::STATUS_TYPE_DONE);
  // A file chosen directly hangs under the input root, without a record for its folder.
  EXPECT_EQ(shape(list()), "Input(2)[one.pdf(3)]");

  std::string missing = files_.path() + "/missing";
  auto failed = add(missing);
  EXPECT_EQ(failed.status(), v1::STATUS_TYPE_FAILED);
  EXPECT_EQ(failed.message(), "stat " + missing + ": no such file or directory");

  // The schema record lists the file-information fields without values.
  auto schema = get(0);
  std::vector<std::string> names;
  for (const auto& m : schema.metadata()) names.push_back(m.field().name());
  EXPECT_NE(std::find(names.begin(), names.end(), "FileModifiedTime"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "file_information_basic"), names.end());
}

// A zip holding the named files (names ending in "/" are folders), each with its name as content.
void writeNamedZip(const std::string& path, const std::vector<std::string>& names) {
  // ASSERT needs a function returning void and leaves only this one, so a caller goes on after a
  // failure here.
  struct archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
  for (const std::string& n : names) {
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, n.c_str());
    // Reads the last character, so names must not be empty.
    bool dir = n.back() == '/';
    archive_entry_set_filetype(e, dir ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(e, 0644);
    // The size belongs to the header and has to match the bytes written after it, which are the
    // name itself.
    archive_entry_set_size(e, dir ? 0 : static_cast<la_int64_t>(n.size()));
    archive_write_header(a, e);
    if (!dir) archive_write_data(a, n.data(), n.size());
    archive_entry_free(e);
  }
  // Closing writes the end of the zip, without which the file could not be read back.
  archive_write_close(a);
  archive_write_free(a);
}

// Paths below `n`, depth-first, one per line.
void paths(const v1::ListRecordsResponse& n, const std::string& base, std::string& out) {
  for (const auto& c : n.children()) {
    // Cuts `base` off the front; the min keeps substr in range for a name shorter than it. The
    // folder `base` itself becomes an empty line, which is why the expected text below starts with
    // a newline.
    out += c.name().substr(std::min(base.size(), c.name().size())) + "\n";
    paths(c, base, out);
  }
}

TEST_F(AddPathServer, SystemFilesAreLeftOutOnRequestOnDiskAndInsideArchives) {
  // The disk tree has 14 entries with F itself. Six are system files or folders: Thumbs.db,
  // .DS_Store, ._a.txt, desktop.ini, .Trashes and .fseventsd. The two entries below .Trashes are
  // neither added nor counted as skipped, which leaves 6 of the 14.
  files_.Write("F/a.txt", "a");
  files_.Write("F/Thumbs.db", "x");
  files_.Write("F/sub/.DS_Store", "x");
  files_.Write("F/sub/._a.txt", "x");
  files_.Write("F/sub/deeper/desktop.ini", "x");
  files_.Write("F/sub/deeper/b.txt", "b");
  files_.Write("F/.Trashes/501/old.txt", "x");
  files_.Mkdir("F/.fseventsd");
  writeNamedZip(files_.path() + "/F/sub/pack.zip",
                {"pack/", "pack/c.txt", "pack/.DS_Store", "pack/__MACOSX/", "pack/__MACOSX/._c.txt",
            "pack/.Spotlight-V100/", "pack/.Spotlight-V100/store.db", "Thumbs.db"});
  const std::string F = files_.path() + "/F";
  // Ids in walk order with the clutter left out: F 3, a.txt 4, sub 5, deeper 6, b.txt 7,
  // pack.zip 8.
  const std::string kept =
      "\n/a.txt\n/sub\n/sub/deeper\n/sub/deeper/b.txt\n/sub/pack.zip\n"
      "/sub/pack.zip/pack\n/sub/pack.zip/pack/__MACOSX\n/sub/pack.zip/pack/c.txt\n";

  // An absent option must act like false. Ids start at 3 for F, so the zip, last in walk order, is
  // 16 when all 14 entries are added and 8 when only 6 are.
  struct Case {
    std::optional<bool> exclude;
    int64_t skippedOnDisk;
    const char* summary;
    int32_t zipId;
    // Unpacking adds all 8 zip entries to the 14, or only pack, __MACOSX and c.txt to the 6.
    int64_t entries;  // records after the zip is unpacked, below the input root
  } cases[] = {
      {std::nullopt, 0, "14 entries added", 16, 14 + 8},
      {false, 0, "14 entries added", 16, 14 + 8},
      {true, 6, "6 entries added; 6 system files skipped", 8, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exclude ? (*c.exclude ? "on" : "off") : "absent");
    // Each case needs a fresh server, because the ids above hold only for an empty store. The old
    // one is let go before the next starts.
    sp_.reset();
    std::string err;
    sp_ = ServerProcess::Start({}, &err);
    ASSERT_TRUE(sp_) << err;

    v1::GetStatusResponse st = add(F, c.exclude);
    ASSERT_EQ(st.status(), v1::STATUS_TYPE_DONE) << st.message();
    EXPECT_EQ(st.items_skipped(), c.skippedOnDisk);
    // With nothing skipped the field is absent, not present with the value zero.
    EXPECT_EQ(st.has_items_skipped(), c.skippedOnDisk > 0);
    EXPECT_EQ(st.summary(), c.summary);

    // The request names only the zip; whether system files are left out comes from the record the
    // add made.
    ASSERT_EQ(unarchive(c.zipId).status(), v1::STATUS_TYPE_DONE);
    std::string got;
    paths(list(false), F, got);
    if (c.exclude.value_or(false)) {
      EXPECT_EQ(got, kept);
    } else {
      // Each path ends in a newline, so counting newlines counts the records.
      EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), c.entries) << got;
      EXPECT_NE(got.find("/sub/pack.zip/pack/.Spotlight-V100/store.db\n"), std::string::npos);
      EXPECT_NE(got.find("/sub/.DS_Store\n"), std::string::npos);
    }
  }
}

TEST_F(AddPathServer, LinksThatAreNotReadThroughAreCountedInTheSummary) {
  // The target lies outside F, so its content can enter the input only through the link.
  std::string target = files_.Write("t/target.txt", "12345");
  files_.Mkdir("F");
  std::filesystem::create_symlink(target, files_.path() + "/F/file-link");
  std::filesystem::create_symlink(files_.path() + "/t", files_.path() + "/F/folder-link");
  std::filesystem::create_symlink(files_.path() + "/t/gone", files_.path() + "/F/dangling");
  v1::GetStatusResponse st = add(files_.path() + "/F");
  ASSERT_EQ(st.status(), v1::STATUS_TYPE_DONE);
  // The entries are F and file-link. "dangling" sorts before "folder-link", so it is the first
  // link named.
  EXPECT_EQ(st.summary(),
            "2 entries added; 2 links not followed, first: " + files_.path() + "/F/dangling");
  EXPECT_EQ(shape(list()), "Input(2)[F(4)[file-link(3)]]");
  // Id 4 directly follows F, since the dangling link visited before file-link took no id. The size
  // is that of the five-byte target, not of the link.
  EXPECT_EQ(get(4).size(), 5);
  // The links are also logged, which is the only trace of them outside the summary.
  EXPECT_NE(sp_->Stderr().find("2 links not followed"), std::string::npos) << sp_->Stderr();
}

}  // namespace
}  // namespace sorrelby
