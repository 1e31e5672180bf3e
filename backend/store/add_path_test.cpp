// Adding folders and files from disk: kinds, paths, parents, walk order, file information,
// report counts and errors.
#include "store/add_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "memstore/memstore.h"
#include "metadata/field_path.h"
#include "store/add_path_walker.h"
#include "store/decrement_reports.h"
#include "store/read_closers.h"
#include "store/system_files.h"

namespace sorrelby {
namespace {

namespace fs = std::filesystem;

// (depth, kind, path relative to the test folder, parent's path) per record of the input tree.
struct Row {
  int depth;
  v1::RecordType typ;
  std::string path;
  std::string parent;
  bool operator==(const Row&) const = default;
  friend void PrintTo(const Row& r, std::ostream* os) {
    *os << "{" << r.depth << ", " << r.typ << ", " << r.path << ", " << r.parent << "}";
  }
};

class AddPathTest : public ::testing::Test {
 protected:
  // Each test gets its own folder, named after the test, so trees never mix within a run. It is
  // removed before it is made because a run that was cut short may have left files there, and
  // these would show up as extra records.
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("add_path_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The overloads that take an error code report a failure instead of throwing, so a cleanup
    // that does not succeed is ignored.
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  // Makes the folders above the file as needed and returns the full path. The stream is a
  // temporary, closed at the end of its statement, so the bytes are on disk before the path is
  // returned.
  std::string write(const std::string& rel, const std::string& content = "") {
    fs::path p = dir_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << content;
    return p.string();
  }
  std::string mkdir(const std::string& rel) {
    fs::create_directories(dir_ / rel);
    return (dir_ / rel).string();
  }

  // Flattens the input graph into rows in walk order, with paths cut down to the part below the
  // test folder so that expectations do not depend on where that folder is.
  std::vector<Row> rows() {
    std::vector<Row> out;
    std::string base = dir_.string();
    // Cuts the base and the separator after it. When the path is the base itself, base.size() + 1
    // lies past its end and substr would throw, hence the min. A path that does not start with the
    // base, such as the empty one of the graph's root, is kept as it is.
    auto rel = [&](const std::string& p) {
      return p.rfind(base, 0) == 0 ? p.substr(std::min(p.size(), base.size() + 1)) : p;
    };
    store_.Walk(-1, v1::GRAPH_TYPE_INPUT, [&](const Record& r, int32_t id, int depth) -> Error {
      // Depth 0 is the starting point of the walk, not something that was added.
      if (depth > 0) {
        out.push_back({depth, r.typ, rel(r.path), rel(store_.Get(store_.Parent(v1::GRAPH_TYPE_INPUT, id)).path)});
      }
      return {};
    });
    return out;
  }

  fs::path dir_;
  MemStore store_;
};

// Inside this namespace the name hides the FILE type of the C library.
constexpr auto FILE = v1::RECORD_TYPE_FILE;
constexpr auto DIR = v1::RECORD_TYPE_DIRECTORY;

TEST_F(AddPathTest, FolderTreeKeepsParentsAcrossTheWalk) {
  write("F/z.txt", "zz");
  write("F/sub/x.txt", "x");
  write("F/a.txt", "aaa");
  write("F/B.txt");
  mkdir("F/empty");
  ASSERT_FALSE(AddPath((dir_ / "F").string() + "/", store_));  // trailing separator too

  // Names sort by byte value, so B.txt (0x42) comes before a.txt (0x61), and the contents of sub
  // stand between sub and z.txt.
  EXPECT_EQ(rows(), (std::vector<Row>{
                        {1, DIR, "F", ""},
                        {2, FILE, "F/B.txt", "F"},
                        {2, FILE, "F/a.txt", "F"},
                        {2, DIR, "F/empty", "F"},
                        {2, DIR, "F/sub", "F"},
                        {3, FILE, "F/sub/x.txt", "F/sub"},
                        {2, FILE, "F/z.txt", "F"},
                    }));
  // Ids follow the walk: a folder before its contents, names in byte order.
  std::vector<std::string> byId;
  store_.Walk(0, v1::GRAPH_TYPE_UNSPECIFIED, [&](const Record& r, int32_t, int) -> Error {
    byId.push_back(fs::path(r.path).filename().string());
    return {};
  });
  EXPECT_EQ(byId, (std::vector<std::string>{"F", "B.txt", "a.txt", "empty", "sub", "x.txt", "z.txt"}));

  // A new store already holds three records, 0 to 2, so F is 3, B.txt is 4 and a.txt is 5.
  Record a = store_.Get(5);  // a.txt
  EXPECT_EQ(a.size, 3);
  EXPECT_EQ(GetValue(a.metadata, MakePath({{"sorrelby", "input_name"}})), "a.txt");
  ASSERT_EQ(a.metadata.size(), 3u);
  EXPECT_EQ(a.metadata[1].Name(), "FileModifiedTime");
  EXPECT_EQ(a.metadata[2].Name(), "file_information_basic");
  EXPECT_EQ(a.metadata[2].children.size(), 4u);
  EXPECT_EQ(store_.Name(v1::GRAPH_TYPE_INPUT, INPUT_GRAPH), "Input");
}

TEST_F(AddPathTest, SingleFileAndRootName) {
  std::string f = write("only.txt", "hi");
  EXPECT_EQ(store_.Name(v1::GRAPH_TYPE_INPUT, INPUT_GRAPH), "Input - add content to get started");
  ASSERT_FALSE(AddPath(f, store_));
  EXPECT_EQ(rows(), (std::vector<Row>{{1, FILE, "only.txt", ""}}));
  // The single file takes the first free id, 3, and hangs directly under the input root, with no
  // record for the folder it lies in.
  EXPECT_EQ(store_.Name(v1::GRAPH_TYPE_INPUT, 3), "only.txt");
  EXPECT_EQ(store_.Name(v1::GRAPH_TYPE_INPUT, INPUT_GRAPH), "Input");
  auto rc = GetReadCloser(store_, 3);
  ASSERT_TRUE(rc) << rc.err.text();
  EXPECT_EQ(ReadAll(*rc.value).value, "hi");
}

TEST_F(AddPathTest, CountsSizesExtensionsAndMonths) {
  write("d/archive.tar.gz", std::string(2000, 'x'));
  write("d/README");
  write("d/a.PDF", "1");
  write("d/ends.", "1");
  write("d/.hidden", "1");
  ASSERT_FALSE(AddPath((dir_ / "d").string(), store_));
  Reports got = store_.Counters();
  // README is empty and falls under "0", the three files of one byte under "<1KB", and the 2000
  // bytes of archive.tar.gz under "<100KB". The folder d is not counted, so each report adds up to
  // 5.
  EXPECT_EQ(got.data().at("sizes"), (Reports::Values{{"0", 1}, {"<1KB", 3}, {"<100KB", 1}}));
  // Only the part after the last dot counts, with its case kept: archive.tar.gz gives gz and
  // .hidden gives hidden. README has no dot and "ends." has nothing after it, so both count as
  // empty.
  EXPECT_EQ(got.data().at("extension"),
            (Reports::Values{{"gz", 1}, {"empty", 2}, {"PDF", 1}, {"hidden", 1}}));
  EXPECT_EQ(got.data().at("modtime"), (Reports::Values{{YearMonth(std::time(nullptr)), 5}}));

  // What the records contribute is exactly what was counted.
  Reports delta;
  for (int32_t id = 3; id < store_.Size(); ++id) DecrementReports(store_, id, delta);
  EXPECT_EQ(delta.data(), got.data());
}

TEST_F(AddPathTest, MissingPathFailsNamingIt) {
  std::string p = (dir_ / "nope").string();
  Error err = AddPath(p, store_);
  EXPECT_EQ(err.text(), "stat " + p + ": no such file or directory");
  // Still the three records of a new store: the failed add left nothing behind.
  EXPECT_EQ(store_.Size(), 3);
  EXPECT_EQ(AddPath("", store_).text(), "no path to add");
}

TEST_F(AddPathTest, LinksToFilesAreReadThroughAndOtherLinksAreReportedNotAdded) {
  std::string target = write("t/target.txt", "12345");
  // The target is made 400 days old so that its time differs from that of the link, which is
  // created now. Without this the time check below could pass with the link's own time.
  fs::last_write_time(target, fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  mkdir("F/sub");
  fs::create_symlink(target, dir_ / "F/file-link");
  fs::create_symlink(dir_ / "F", dir_ / "F/loop");
  fs::create_symlink(dir_ / "t", dir_ / "F/sub/folder-link");
  fs::create_symlink(dir_ / "t/gone", dir_ / "F/dangling");
  fs::create_symlink("/dev/zero", dir_ / "F/device");
  JobProgress progress;
  ASSERT_FALSE(AddPath((dir_ / "F").string(), store_, progress));
  EXPECT_EQ(rows(), (std::vector<Row>{{1, DIR, "F", ""},
                                      {2, FILE, "F/file-link", "F"},
                                      {2, DIR, "F/sub", "F"}}));
  // The link stands for the file: its size and its times.
  Record link = store_.Get(4);
  EXPECT_EQ(link.size, 5);
  EXPECT_EQ(GetValue(link.metadata, MakePath({{"sorrelby", "FileModifiedTime"}})),
            FormatFileTime(StatPath(target, true).value.modTime));
  EXPECT_EQ(store_.Counters().data().at("sizes"), (Reports::Values{{"<1KB", 1}}));
  // Added are F, file-link and sub. Not followed are dangling, device, loop and sub/folder-link;
  // dangling is the first because the walk goes in byte order.
  EXPECT_EQ(progress.Read().summary,
            "3 entries added; 4 links not followed, first: " + (dir_ / "F/dangling").string());
}

TEST_F(AddPathTest, SystemFilesAreLeftOutWhenAskedAtAnyDepth) {
  write("F/a.txt");
  write("F/Thumbs.db");
  write("F/sub/.DS_Store");
  write("F/sub/._a.txt");
  write("F/sub/DESKTOP.INI");
  write("F/sub/keep._x");
  write("F/.Trashes/501/old.txt");
  write("F/sub/$RECYCLE.BIN/S-1-5/$R1.txt");
  mkdir("F/.Spotlight-V100");
  mkdir("F/.fseventsd");
  mkdir("F/.TemporaryItems");
  std::string F = (dir_ / "F").string();
  // The same tree is added twice, each time to a fresh store, so the two results can be compared
  // without one affecting the other.
  for (bool exclude : {false, true}) {
    MemStore store;
    JobProgress progress;
    ASSERT_FALSE(AddPath(F, store, progress, AddPathOptions{exclude}));
    std::vector<std::string> names;
    store.Walk(-1, v1::GRAPH_TYPE_INPUT, [&](const Record& r, int32_t, int depth) -> Error {
      // Cutting the length of F leaves an empty name for F itself and a leading slash on
      // everything below it.
      if (depth > 0) names.push_back(r.path.substr(F.size()));
      return {};
    });
    JobProgress::Snapshot snap = progress.Read();
    if (exclude) {
      EXPECT_EQ(names, (std::vector<std::string>{"", "/a.txt", "/sub", "/sub/keep._x"}));
      // Five folders (.Trashes, $RECYCLE.BIN, .Spotlight-V100, .fseventsd, .TemporaryItems) and
      // four files (Thumbs.db, .DS_Store, ._a.txt, DESKTOP.INI). The four entries inside the left
      // out folders are not counted, so 17 - 9 - 4 gives the 4 records added.
      EXPECT_EQ(snap.itemsSkipped, 9);
      EXPECT_EQ(snap.summary, "4 entries added; 9 system files skipped");
      EXPECT_TRUE(store.Get(3).skipSystemFiles);
    } else {
      EXPECT_EQ(names.size(), 17u);
      EXPECT_EQ(snap.itemsSkipped, 0);
      EXPECT_EQ(snap.summary, "17 entries added");
      EXPECT_FALSE(store.Get(3).skipSystemFiles);
    }
  }
  // The folder the user chose is added whatever its name.
  JobProgress progress;
  ASSERT_FALSE(AddPath(F + "/.Trashes", store_, progress, AddPathOptions{true}));
  // The three are .Trashes, 501 and old.txt.
  EXPECT_EQ(progress.Read().summary, "3 entries added");
}

TEST(SystemFiles, NamesAndNot) {
  for (const char* n : {"Thumbs.db", "thumbs.DB", "desktop.ini", "Desktop.ini", ".DS_Store",
                        "._report.pdf", "$RECYCLE.BIN", "$Recycle.Bin", ".Trashes",
                        ".Spotlight-V100", ".fseventsd", ".TemporaryItems"}) {
    EXPECT_TRUE(IsSystemFile(n)) << n;
  }
  // Near misses: a known name with something before or after it, and the prefix "._" with nothing
  // following or not at the start.
  for (const char* n : {"Thumbs.db.bak", "my.DS_Store", "_.x", ".trash", "desktop", "a._b", "._",
                        ""}) {
    EXPECT_FALSE(IsSystemFile(n)) << n;
  }
}

TEST_F(AddPathTest, NamesThatAreNotUtf8KeepTheirBytesAndShowReplacedOnTheWire) {
  // The byte 0xE9 opens a sequence of three bytes in UTF-8, and the dot after it cannot continue
  // one, so the name is not valid. 0xE8 sorts first, which gives that file id 4 and this one id 5.
  write("F/caf\xE9.txt", "latin");
  write("F/caf\xE8.txt", "other");
  ASSERT_FALSE(AddPath((dir_ / "F").string(), store_));
  // Two names that differ only in bytes outside UTF-8 stay two names.
  Record e8 = store_.Get(4), e9 = store_.Get(5);
  EXPECT_EQ(e9.path, (dir_ / "F/caf\xE9.txt").string());
  EXPECT_EQ(e8.metadata[0].value, "caf\xE8.txt");
  EXPECT_EQ(e9.metadata[0].value, "caf\xE9.txt");
  EXPECT_EQ(store_.Name(v1::GRAPH_TYPE_INPUT, 5), "caf\xE9.txt");
  auto rc = GetReadCloser(store_, 5);
  ASSERT_TRUE(rc) << rc.err.text();
  EXPECT_EQ(ReadAll(*rc.value).value, "latin");
  // The wire form shows them replaced.
  v1::GetRecordResponse wire = RecordToProto(e9);
  // EF BF BD is U+FFFD, the replacement character, in UTF-8. Both names would look the same here,
  // so the wire path cannot serve to find the file.
  EXPECT_EQ(wire.path(), (dir_ / "F/caf\xEF\xBF\xBD.txt").string());
  EXPECT_EQ(wire.metadata(0).field().value(), "caf\xEF\xBF\xBD.txt");
}

// Walks `dir` as an unprivileged user when running as root, so that permissions apply.
std::string walkErrorAsUser(const std::string& dir) {
  int pipefd[2];
  if (::pipe(pipefd) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipefd[0]);
    // The group goes first, because after setuid the process no longer has the right to change it.
    // On failure the child leaves without writing, and the empty result fails the caller's
    // comparison.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(2);
    std::string out;
    Error err = WalkDisk(dir, [&](const std::string& p, const FileInformation*, const Error& e) {
      out += p + "\n";
      return e;
    });
    out += "error: " + err.text();
    (void)!::write(pipefd[1], out.data(), out.size());
    // Leaves without running exit handlers or flushing buffers copied from the parent, which would
    // otherwise happen twice.
    _exit(0);
  }
  ::close(pipefd[1]);
  // The parent's own copy of the write end has to be closed before this loop, or read would never
  // see the end of the data.
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return got;
}

TEST_F(AddPathTest, UnreadableFolderStopsTheWalkWithItsPath) {
  write("F/a/in.txt");
  write("F/b/after.txt");
  // The other user must be able to pass through the test folder and F, so that F/a is the one
  // folder that refuses.
  fs::permissions(dir_, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(dir_ / "F", fs::perms::all);
  fs::permissions(dir_ / "F/b", fs::perms::all);
  fs::permissions(dir_ / "F/a", fs::perms::none);
  std::string F = (dir_ / "F").string();
  // F/a comes twice: first as an entry, then with the error from opening it. The visitor returns
  // that error, which ends the walk before F/b.
  EXPECT_EQ(walkErrorAsUser(F), F + "\n" + F + "/a\n" + F + "/a\nerror: open " + F +
                                    "/a: permission denied");
}

}  // namespace
}  // namespace sorrelby
