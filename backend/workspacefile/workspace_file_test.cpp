#include "workspacefile/workspace_file.h"

#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "jobs/job.h"
#include "testing/archive_fixture.h"
#include "store/graph_edits.h"

namespace sorrelby::wsfile {
namespace {

namespace fs = std::filesystem;
using archivetest::ArchiveTest;
using archivetest::Entry;
using archivetest::Format;
using archivetest::buildArchive;

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

v1::FieldPath pathOf(const std::string& name) {
  v1::FieldPath p;
  auto* e = p.add_entries();
  e->set_namespace_("sorrelby");
  e->set_name(name);
  return p;
}

v1::Field field(const std::string& name, const std::string& value) {
  v1::Field f;
  f.set_namespace_("sorrelby");
  f.set_name(name);
  f.set_value(value);
  return f;
}

// Every answer the workspace gives: listings of both trees and of the unlinked records, every
// record, the prepared reports.
std::string dump(MemStore& s) {
  std::string out;
  for (GraphType g : {v1::GRAPH_TYPE_INPUT, v1::GRAPH_TYPE_OUTPUT}) {
    for (bool display : {true, false}) {
      v1::Scope scope;
      scope.set_graph(g);
      Listing l = s.ListRecords(&scope, 0, display, {pathOf("checksum")});
      if (l.reply) out += l.reply->DebugString();
    }
  }
  v1::Scope unlinked;
  unlinked.set_graph(v1::GRAPH_TYPE_UNLINKED);
  if (Listing l = s.ListRecords(&unlinked, 1, true, {}); l.reply) out += l.reply->DebugString();
  for (int32_t id = 0; id < s.Size(); ++id) out += RecordToProto(s.Get(id)).DebugString();
  out += s.Reports().DebugString();
  for (int t = 1; t <= 8; ++t) {
    if (auto r = s.Report(static_cast<v1::ReportType>(t))) out += r->DebugString();
  }
  return out;
}

class WorkspaceFileTest : public ArchiveTest {
 protected:
  std::string src() const { return (dir_ / "src").string(); }
  std::string file(const std::string& name) const { return (dir_ / name).string(); }

  // A workspace with every kind of record: folders, files, an archive and its entries,
  // checksums, identifiers, metadata at depth, a virtual folder, a renamed output record and
  // an unlinked record.
  void fill(MemStore& s) {
    fs::create_directories(dir_ / "src/sub");
    std::ofstream(dir_ / "src/a.txt") << "alpha";
    std::ofstream(dir_ / "src/sub/b.txt") << "beta beta";
    std::ofstream(dir_ / "src/sub/gone.txt") << "unlinked";
    std::ofstream(dir_ / "src/pack.zip", std::ios::binary)
        << buildArchive(Format::Zip, {Entry("x/", "", true), Entry("x/y.txt", "inside"),
                                      Entry("z.txt", "zed")});
    ASSERT_FALSE(AddPath(src(), s));
    v1::Scope all;
    all.set_graph(v1::GRAPH_TYPE_INPUT);
    for (v1::JobType j : {v1::JOB_TYPE_UNARCHIVE, v1::JOB_TYPE_SHA256, v1::JOB_TYPE_MD5,
                          v1::JOB_TYPE_UUID4}) {
      ASSERT_FALSE(jobs::Job(j, &all, "", s)) << v1::JobType_Name(j);
    }
    int32_t a = idIn(s, "a.txt"), gone = idIn(s, "gone.txt");
    ASSERT_GT(a, 0);
    s.Mutate(a, [](Record& r) {
      r.metadata.push_back(Meta("dc", "description", "outer", {Meta("dc", "lang", "en")}));
    });
    s.LinkRecords(v1::GRAPH_TYPE_OUTPUT, v1::GRAPH_TYPE_INPUT, -1, Ids(s, &all));
    int32_t b = idIn(s, "b.txt");
    const v1::FieldPath out = pathOf("output_name");
    s.UpdateField(b, &out, true, field("output_name", "renamed.txt"));
    NewParent(s, v1::GRAPH_TYPE_OUTPUT, v1::RECORD_TYPE_VIRTUAL_DIRECTORY, v1::ARCHIVE_TYPE_UNSPECIFIED,
              {a}, false);
    s.LinkRecords(v1::GRAPH_TYPE_UNLINKED, v1::GRAPH_TYPE_INPUT, -1, {gone});
    s.WaitVacuum();
  }

  static int32_t idIn(MemStore& s, const std::string& last) {
    for (int32_t id = 3; id < s.Size(); ++id) {
      const std::string p = s.Get(id).path;
      if (p.size() >= last.size() && p.compare(p.size() - last.size(), last.size(), last) == 0) {
        return id;
      }
    }
    return -1;
  }

  Error save(WorkspaceFiles& f, const std::string& path) {
    JobProgress p;
    return f.Save(path, p);
  }
  Error open(WorkspaceFiles& f, const std::string& path, std::string* summary = nullptr) {
    JobProgress p;
    Error err = f.Open(path, p);
    if (summary) *summary = p.Read().summary;
    return err;
  }
  // Sets the output location and commits; the folder written.
  std::string commit(MemStore& s, const std::string& name) {
    std::string out = file(name);
    v1::FieldPath loc = pathOf("output_location");
    s.UpdateField(OUTPUT_GRAPH, &loc, true, field("output_location", out));
    EXPECT_FALSE(jobs::Job(v1::JOB_TYPE_COMMIT, nullptr, "", s));
    return out;
  }
  static std::map<std::string, std::string> tree(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      std::string rel = fs::relative(e.path(), root).string();
      out[rel] = e.is_regular_file() ? slurp(e.path()) : std::string("<dir>");
    }
    return out;
  }
};

TEST_F(WorkspaceFileTest, RoundTripGivesTheSameAnswersAndTheSameCommit) {
  fill(store_);
  const std::string before = dump(store_);
  const std::string path = file("work.sorrelby");
  {
    WorkspaceFiles files(store_, file("recovery.sorrelby"));
    ASSERT_FALSE(save(files, path));
    EXPECT_EQ(files.Path(), path);
  }
  const auto committed = tree(commit(store_, "out1"));
  EXPECT_GE(committed.size(), 6u);
  // Into a fresh server's store, and over the workspace that was saved (and committed since).
  MemStore fresh;
  {
    WorkspaceFiles files(fresh, file("recovery.sorrelby"));
    ASSERT_FALSE(open(files, path));
    EXPECT_EQ(dump(fresh), before);
  }
  {
    WorkspaceFiles files(store_, file("recovery.sorrelby"));
    ASSERT_FALSE(open(files, path));
    EXPECT_EQ(dump(store_), before);
  }
  EXPECT_EQ(tree(commit(fresh, "out2")), committed);

  // The file answers simple questions in the sqlite3 shell.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM paths WHERE path LIKE '%/sub/b.txt'", -1,
                               &st, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(st, 0), 1);
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// A file that cannot be opened gives one clear error and leaves the workspace as it was.
TEST_F(WorkspaceFileTest, BadFilesLeaveTheWorkspaceUntouched) {
  MemStore other;
  fill(other);
  const std::string good = file("good.sorrelby");
  {
    WorkspaceFiles f(other, file("r1.sorrelby"));
    ASSERT_FALSE(save(f, good));
  }
  const std::string bytes = slurp(good);
  auto sql = [&](const std::string& name, const char* statement) {
    std::string p = file(name);
    fs::copy_file(good, p);
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, statement, nullptr, nullptr, nullptr), SQLITE_OK) << statement;
    sqlite3_close(db);
    return p;
  };
  auto raw = [&](const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return file(name);
  };
  struct Case {
    std::string path, expect;
  };
  const Case cases[] = {
      {file("absent.sorrelby"), "no such file"},
      {raw("text.sorrelby", "just some text that is not a database at all"),
       "is not a Sorrelby workspace file"},
      {raw("empty.sorrelby", ""), "is not a Sorrelby workspace file"},
      {raw("truncated.sorrelby", bytes.substr(0, bytes.size() / 2)), "damaged"},
      {sql("foreign.sorrelby", "PRAGMA application_id = 7"), "is not a Sorrelby workspace file"},
      {sql("newer.sorrelby", "PRAGMA user_version = 99"), "newer version of Sorrelby"},
      {sql("meta.sorrelby", "UPDATE records SET meta = x'05ff' WHERE id = 4"), "damaged"},
      {sql("folder.sorrelby", "UPDATE records SET folder = 99999 WHERE id = 4"), "damaged"},
      {sql("kind.sorrelby", "UPDATE records SET kind = 999 WHERE id = 4"), "damaged"},
      {sql("short.sorrelby", "DELETE FROM records WHERE id = 5"), "damaged"},
      {sql("loop.sorrelby",
           "INSERT OR REPLACE INTO children(tree, parent, ids, disordered) "
           "VALUES(1, 4, x'03000000', 0), (1, 3, x'04000000', 0)"),
       "damaged"},
  };
  store_.PutChild(-1, Record{v1::RECORD_TYPE_FILE, false, "/keep/me", 1, {}}, v1::GRAPH_TYPE_INPUT);
  const std::string before = dump(store_);
  WorkspaceFiles files(store_, file("r2.sorrelby"));
  for (const Case& c : cases) {
    Error err = open(files, c.path);
    EXPECT_NE(err.text().find(c.expect), std::string::npos) << c.path << ": " << err.text();
    EXPECT_EQ(dump(store_), before) << c.path;
  }
}

// Opening marks the records whose files are gone or changed, and counts them.
TEST_F(WorkspaceFileTest, OpenMarksChangedAndMissingSources) {
  fill(store_);
  const std::string path = file("work.sorrelby");
  {
    WorkspaceFiles f(store_, file("r.sorrelby"));
    ASSERT_FALSE(save(f, path));
  }
  std::ofstream(dir_ / "src/a.txt", std::ios::app) << " and more";
  fs::remove_all(dir_ / "src/sub");
  MemStore fresh;
  WorkspaceFiles f(fresh, file("r2.sorrelby"));
  std::string summary;
  ASSERT_FALSE(open(f, path, &summary));
  // sub/ is gone with b.txt (gone.txt was unlinked but is a record all the same); the files
  // were linked into the output tree.
  EXPECT_NE(summary.find("changed: 1, missing: 3"), std::string::npos) << summary;
  EXPECT_EQ(RecordCount(fresh, -1, v1::GRAPH_TYPE_OUTPUT, "sorrelby:source_check=changed", {}), 1);
  // b.txt and gone.txt: the whole tree was linked into the output before gone.txt was taken
  // out of the input.
  EXPECT_EQ(RecordCount(fresh, -1, v1::GRAPH_TYPE_OUTPUT, "sorrelby:source_check=missing", {}), 2);
}

TEST_F(WorkspaceFileTest, ASecondServerFindsTheFileInUse) {
  fill(store_);
  const std::string path = file("work.sorrelby");
  MemStore other;
  auto mine = std::make_unique<WorkspaceFiles>(store_, file("r1.sorrelby"));
  WorkspaceFiles theirs(other, file("r2.sorrelby"));
  ASSERT_FALSE(save(*mine, path));
  for (Error err : {open(theirs, path), save(theirs, path)}) {
    EXPECT_NE(err.text().find("is in use by another Sorrelby"), std::string::npos) << err.text();
  }
  EXPECT_EQ(other.Size(), 3);
  mine.reset();
  EXPECT_FALSE(open(theirs, path));
}

// A save that cannot finish leaves the earlier file as it was and nothing beside it.
TEST_F(WorkspaceFileTest, FailedSavesKeepTheEarlierFile) {
  fill(store_);
  const std::string path = file("work.sorrelby");
  {
    WorkspaceFiles f(store_, file("r.sorrelby"));
    ASSERT_FALSE(save(f, path));
    // Where nothing can be created.
    Error err = save(f, "/proc/work.sorrelby");
    EXPECT_NE(err.text().find("cannot write in /proc"), std::string::npos) << err.text();
  }
  const std::string bytes = slurp(path);
  // A bigger workspace than the disk (the file size limit) has room for.
  for (int i = 0; i < 2000; ++i) {
    store_.PutChild(-1, Record{v1::RECORD_TYPE_FILE, false, "/many/f" + std::to_string(i), i, {}},
                    v1::GRAPH_TYPE_INPUT);
  }
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {static_cast<rlim_t>(bytes.size()), static_cast<rlim_t>(bytes.size())};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    WorkspaceFiles f(store_, file("r.sorrelby"));
    Error err = save(f, path);
    _exit(err ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save did not fail";
  EXPECT_EQ(slurp(path), bytes);
  for (const auto& e : fs::directory_iterator(dir_)) {
    EXPECT_EQ(e.path().filename().string().find(".saving-"), std::string::npos) << e.path();
  }
}

// Killing the server while it saves or autosaves never leaves a file that cannot be opened, and
// an autosaved file holds the edits up to the last write.
TEST_F(WorkspaceFileTest, KilledWhileWritingTheFileStillOpens) {
  fill(store_);
  for (int i = 0; i < 20000; ++i) {
    store_.PutChild(-1, Record{v1::RECORD_TYPE_FILE, false, "/many/f" + std::to_string(i), i, {}},
                    v1::GRAPH_TYPE_INPUT);
  }
  const std::string path = file("work.sorrelby");
  {
    WorkspaceFiles f(store_, file("r.sorrelby"));
    ASSERT_FALSE(save(f, path));
  }
  const int32_t a = idIn(store_, "a.txt");
  const v1::FieldPath note = pathOf("note");
  for (bool autosave : {false, true}) {
    for (int delayMs : {5, 40, 150}) {
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        WorkspaceFiles f(store_, file("r.sorrelby"));
        JobProgress p;
        if (autosave) {
          if (f.Open(path, p)) _exit(2);
          f.SetAutosave(true);
        }
        for (int n = 1;; ++n) {
          if (autosave) {
            store_.UpdateField(a, &note, true, field("note", std::to_string(n)));
            f.AutosaveNow();
          } else {
            (void)f.Save(path, p);
          }
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      ::kill(pid, SIGKILL);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      MemStore back;
      WorkspaceFiles f(back, file("r2.sorrelby"));
      ASSERT_FALSE(open(f, path)) << "autosave " << autosave << ", after " << delayMs << " ms";
      EXPECT_EQ(back.Size(), store_.Size());
    }
  }
}

// Records whose metadata holds their name (of 8 bytes or more) itself, in the record or as a
// shared text: a file of format 1 does; format 2 refers to the record's name instead.
int64_t namesInMeta(const std::string& path) {
  sqlite3* db = nullptr;
  int64_t n = -1;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db,
                         "SELECT count(*) FROM records WHERE length(name) >= 8 AND "
                         "(instr(meta, CAST(name AS BLOB)) > 0 OR name IN (SELECT text FROM texts))",
                         -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW) {
    n = sqlite3_column_int64(st, 0);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return n;
}

// A file of format 1, written before values could refer to their record's name, still opens;
// autosave keeps writing into it in its own format; saved again, it is of format 2 and gives
// the same answers.
TEST_F(WorkspaceFileTest, FilesOfFormatOneStillOpen) {
  const std::string old = file("format1.sorrelby"), again = file("format2.sorrelby");
  fs::copy_file(std::string(WSFILE_TESTDATA) + "/format1.sorrelby", old);
  EXPECT_GT(namesInMeta(old), 0);
  MemStore first;
  {
    WorkspaceFiles f(first, file("r1.sorrelby"));
    ASSERT_FALSE(open(f, old));
    EXPECT_EQ(first.Size(), 13);
    const int32_t a = idIn(first, "a.txt");
    ASSERT_GT(a, 0);
    f.SetAutosave(true);
    const v1::FieldPath note = pathOf("note");
    first.UpdateField(a, &note, true, field("note", "kept in format 1"));
    ASSERT_TRUE(f.AutosaveNow());
    ASSERT_FALSE(save(f, again));
    f.Close();
  }
  EXPECT_EQ(namesInMeta(again), 0);
  for (const std::string& path : {old, again}) {
    MemStore back;
    WorkspaceFiles g(back, file("r2.sorrelby"));
    ASSERT_FALSE(open(g, path)) << path;
    EXPECT_EQ(dump(back), dump(first)) << path;
  }
}

// An empty workspace leaves no recovery file, until a value is typed into its roots.
TEST_F(WorkspaceFileTest, AutosaveKeepsValuesOfAnOtherwiseEmptyWorkspace) {
  MemStore empty;
  const std::string recovery = file("data/recovery.sorrelby");
  WorkspaceFiles f(empty, recovery);
  f.SetAutosave(true);
  EXPECT_FALSE(f.AutosaveNow());
  EXPECT_FALSE(fs::exists(recovery));
  const v1::FieldPath where = pathOf("output_location");
  empty.UpdateField(2, &where, true, field("output_location", "/srv/out"));
  ASSERT_TRUE(f.AutosaveNow());
  MemStore back;
  WorkspaceFiles g(back, file("r3.sorrelby"));
  fs::copy_file(recovery, file("empty-copy.sorrelby"));
  ASSERT_FALSE(open(g, file("empty-copy.sorrelby")));
  EXPECT_EQ(dump(back), dump(empty));
}

// Autosave writes only what changed, into the workspace's file, or into the recovery file
// for a workspace without one; a normal end removes the recovery file.
TEST_F(WorkspaceFileTest, AutosaveKeepsTheFileUpToDate) {
  fill(store_);
  // The data folder is made only when something is first kept there.
  const std::string path = file("work.sorrelby"), recovery = file("data/recovery.sorrelby");
  const v1::FieldPath note = pathOf("note");
  const int32_t a = idIn(store_, "a.txt");
  {
    WorkspaceFiles f(store_, recovery);
    f.SetAutosave(true);
    store_.UpdateField(a, &note, true, field("note", "first"));
    ASSERT_TRUE(f.AutosaveNow());
    ASSERT_TRUE(fs::exists(recovery));
    // The file is this server's own while it runs: a copy is read.
    fs::copy_file(recovery, file("copy.sorrelby"));
    MemStore back;
    WorkspaceFiles g(back, file("r2.sorrelby"));
    ASSERT_FALSE(open(g, file("copy.sorrelby")));
    EXPECT_EQ(dump(back), dump(store_));
    f.Close();
    EXPECT_FALSE(fs::exists(recovery));
  }
  {
    WorkspaceFiles f(store_, recovery);
    f.SetAutosave(true);
    store_.UpdateField(a, &note, true, field("note", "again"));
    ASSERT_TRUE(f.AutosaveNow());
    ASSERT_TRUE(fs::exists(recovery));
    // Opening another workspace gives up the kept work: it is not offered, stale, next time.
    ASSERT_FALSE(open(f, file("copy.sorrelby")));
    EXPECT_FALSE(fs::exists(recovery));
  }
  WorkspaceFiles f(store_, recovery);
  ASSERT_FALSE(save(f, path));
  f.SetAutosave(true);
  store_.UpdateField(a, &note, true, field("note", "second"));
  int32_t c = store_.Size() - 1;
  store_.LinkRecords(v1::GRAPH_TYPE_UNLINKED, v1::GRAPH_TYPE_INPUT, -1, {c});
  store_.WaitVacuum();
  ASSERT_TRUE(f.AutosaveNow());
  EXPECT_FALSE(fs::exists(recovery));
  MemStore back;
  {
    WorkspaceFiles g(back, file("r2.sorrelby"));
    // The file is this server's: another one reads it only once it lets go.
    EXPECT_TRUE(open(g, path));
  }
  f.Close();
  WorkspaceFiles g(back, file("r2.sorrelby"));
  ASSERT_FALSE(open(g, path));
  EXPECT_EQ(dump(back), dump(store_));
}

}  // namespace
}  // namespace sorrelby::wsfile
