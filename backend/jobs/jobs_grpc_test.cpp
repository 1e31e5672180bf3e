// Jobs through the real server: content added with PutFilePath, jobs started with PutJob and
// waited on, the committed tree compared on disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "testing/server_fixture.h"

namespace sorrelby {
namespace {

namespace fs = std::filesystem;
using testing::ServerTest;
using testing::TempDir;
// The record that carries output_location in these tests.
constexpr int32_t kOutputRoot = 2;

// A file that cannot be opened reads as an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Relative path -> contents (folders as "/") of everything below `root`.
std::map<std::string, std::string> diskTree(const std::string& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  // The error_code overloads keep a missing root from throwing: the loop does not run and the map
  // is empty. An expected empty tree therefore also matches a root that does not exist.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    std::string rel = fs::relative(it->path(), root).string();
    // The "/" marks a folder; a file holding just that character would look the same, so test
    // files must not.
    out[rel] = it->is_directory() ? "/" : slurp(it->path().string());
  }
  return out;
}

class JobsGrpcTest : public ServerTest {
 protected:
  // Gives each test the same collection: two files with equal bytes, so that duplicates can be
  // found, an empty file, and a zip with a single entry.
  void SetUp() override {
    ServerTest::SetUp();
    src_ = files_.Mkdir("coll");
    files_.Write("coll/a.txt", "abc");
    files_.Write("coll/sub/b.txt", "abc");
    files_.Write("coll/sub/empty.dat", "");
    writeZip(src_ + "/pack.zip", {{"in/z.txt", "zulu"}});
  }

  // Writes through the server with overwrite set, since some tests give the same record one output
  // name after another. A refused call is recorded as a failure but does not stop the test.
  void update(int32_t id, const std::string& name, const std::string& value) {
    grpc::ClientContext ctx;
    v1::UpdateFieldRequest req;
    req.set_id(id);
    req.set_overwrite(true);
    req.mutable_field()->set_namespace_("sorrelby");
    req.mutable_field()->set_name(name);
    req.mutable_field()->set_value(value);
    v1::UpdateFieldResponse resp;
    EXPECT_TRUE(sp_->stub().UpdateField(&ctx, req, &resp).ok());
  }

  // The ids of the record at `path` and of every record below it, as a client's ticked tree.
  std::vector<int32_t> subtree(const std::string& path) {
    std::vector<int32_t> out;
    for (const auto& [p, id] : byPath()) {
      // The added slash keeps out siblings that share the prefix: for "/coll/sub",
      // "/coll/sub/b.txt" matches and "/coll/subway" does not.
      if (p == path || p.rfind(path + "/", 0) == 0) out.push_back(id);
    }
    return out;
  }

  static std::map<std::string, std::string> checksums(const v1::GetRecordResponse& r) {
    std::map<std::string, std::string> out;
    for (const auto& m : r.metadata()) {
      // A checksum entry has three children, of which the first holds the algorithm and the second
      // the value. Two entries for one algorithm would collapse into one key, so the size of the
      // map counts distinct algorithms.
      if (m.field().name() != "checksum" || m.children_size() != 3) continue;
      out[m.children(0).field().value()] = m.children(1).field().value();
    }
    return out;
  }

  static std::string topValue(const v1::GetRecordResponse& r, const std::string& name) {
    for (const auto& m : r.metadata()) {
      if (m.field().namespace_() == "sorrelby" && m.field().name() == name) return m.field().value();
    }
    return "<none>";
  }

  std::string src_;
};

TEST_F(JobsGrpcTest, EveryJobTypeOverIngestedContentThenCommit) {
  ASSERT_EQ(addPath(src_).status(), v1::STATUS_TYPE_DONE);
  auto ids = byPath();
  // Indexing the map with an unknown path would quietly insert a zero id, so the paths are checked
  // first.
  ASSERT_TRUE(ids.count(src_ + "/a.txt") && ids.count(src_ + "/pack.zip"));

  // Checksums of "abc" from independent implementations (hashlib, zlib, b2sum, xxhsum).
  const std::map<v1::JobType, std::pair<std::string, std::string>> sums = {
      {v1::JOB_TYPE_SHA256,
       {"SHA256", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}},
      {v1::JOB_TYPE_SHA512,
       {"SHA512",
        "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3f"
        "eebbd454d4423643ce80e2a9ac94fa54ca49f"}},
      {v1::JOB_TYPE_SHA1, {"SHA1", "a9993e364706816aba3e25717850c26c9cd0d89d"}},
      {v1::JOB_TYPE_MD5, {"MD5", "900150983cd24fb0d6963f7d28e17f72"}},
      {v1::JOB_TYPE_CRC, {"CRC", "352441c2"}},
      {v1::JOB_TYPE_BLAKE256,
       {"blake2b-256", "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319"}},
      {v1::JOB_TYPE_BLAKE512,
       {"blake2b-512",
        "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de453"
        "3cc9518d38aa8dbf1925ab92386edd4009923"}},
      {v1::JOB_TYPE_XX64, {"XXH64", "44bc2cf5ad770999"}},
  };
  for (const auto& [type, sum] : sums) {
    auto st = job(type);
    ASSERT_EQ(st.status(), v1::STATUS_TYPE_DONE) << sum.first << " " << st.message();
  }
  // Fetched after all eight jobs, so the size check below also shows that no job removed the
  // checksum of another.
  auto a = checksums(get(ids[src_ + "/a.txt"]));
  auto b = checksums(get(ids[src_ + "/sub/b.txt"]));
  ASSERT_EQ(a.size(), 8u);
  for (const auto& [type, sum] : sums) {
    EXPECT_EQ(a[sum.first], sum.second) << sum.first;
    EXPECT_EQ(b[sum.first], sum.second) << sum.first;
  }
  // The MD5 of zero bytes: an empty file is hashed, not skipped.
  EXPECT_EQ(checksums(get(ids[src_ + "/sub/empty.dat"]))["MD5"],
            "d41d8cd98f00b204e9800998ecf8427e");
  // A folder has no bytes of its own and gets no checksum, although the UUID jobs below do mark
  // it.
  EXPECT_TRUE(checksums(get(ids[src_ + "/sub"])).empty());
  auto dup = report(v1::REPORT_TYPE_DUPLICATES);
  // The two records are a.txt and sub/b.txt, which both hold "abc".
  EXPECT_EQ(dup[sums.at(v1::JOB_TYPE_SHA256).second], 2);
  EXPECT_EQ(dup[sums.at(v1::JOB_TYPE_CRC).second], 2);

  for (auto t : {v1::JOB_TYPE_UUID4, v1::JOB_TYPE_UUID6, v1::JOB_TYPE_UUID7}) {
    ASSERT_EQ(job(t).status(), v1::STATUS_TYPE_DONE);
  }
  auto sub = get(ids[src_ + "/sub"]);
  // 32 hex digits and 4 hyphens make 36 characters.
  EXPECT_EQ(topValue(sub, "uuidv4").size(), 36u);
  // The version digit opens the third group: 8 digits, a hyphen, 4 digits and a hyphen put it at
  // index 14.
  EXPECT_EQ(topValue(sub, "uuidv6")[14], '6');
  EXPECT_EQ(topValue(sub, "uuidv7")[14], '7');

  // A valid enum value that the job switch does not handle, so it ends in the default branch and
  // is reported by name.
  auto bad = job(v1::JOB_TYPE_ADD_CONTENT);
  EXPECT_EQ(bad.status(), v1::STATUS_TYPE_FAILED);
  EXPECT_EQ(bad.message(), "invalid action JOB_TYPE_ADD_CONTENT");

  ASSERT_EQ(job(v1::JOB_TYPE_UNARCHIVE).status(), v1::STATUS_TYPE_DONE);
  // The zip keeps its record id and changes its type, so the ids taken before the job still serve
  // for it.
  EXPECT_EQ(get(ids[src_ + "/pack.zip"]).typ(), v1::RECORD_TYPE_ARCHIVE);
  // Unarchiving adds records, so the paths have to be read again to find the entry.
  auto after = byPath();
  ASSERT_TRUE(after.count(src_ + "/pack.zip/in/z.txt"));
  EXPECT_EQ(get(after[src_ + "/pack.zip/in/z.txt"]).typ(), v1::RECORD_TYPE_ARCHIVE_FILE);

  // Commit the collection folder with a renamed file.
  TempDir out;
  // This folder does not exist yet; the commit has to make it.
  std::string location = out.path() + "/delivery";
  update(kOutputRoot, "output_location", location);
  update(ids[src_ + "/a.txt"], "output_name", "renamed.txt");
  linkToOutput(subtree(src_));
  auto st = job(v1::JOB_TYPE_COMMIT);
  ASSERT_EQ(st.status(), v1::STATUS_TYPE_DONE) << st.message();
  auto got = diskTree(location);
  // An opened archive is copied as a file; its entries have no folder of their own and land
  // beside it, like the children of a grouping.
  EXPECT_EQ(got.size(), 8u);
  // Indexing a missing path yields an empty string, so the size above must be checked first. The
  // comparison for empty.dat would pass even without the file, and only the count of 8 gives it
  // weight.
  EXPECT_EQ(got["coll/in"], "/");
  EXPECT_EQ(got["coll/in/z.txt"], "zulu");
  EXPECT_EQ(got["coll"], "/");
  EXPECT_EQ(got["coll/renamed.txt"], "abc");
  EXPECT_EQ(got["coll/sub"], "/");
  EXPECT_EQ(got["coll/sub/b.txt"], "abc");
  EXPECT_EQ(got["coll/sub/empty.dat"], "");
  EXPECT_EQ(got["coll/pack.zip"], slurp(src_ + "/pack.zip"));
  EXPECT_EQ(diskTree(src_).size(), 5u);  // sources untouched: a.txt, sub, b.txt, empty.dat, zip

  // The successful commit leaves no pending output behind, so running it again fails instead of
  // copying a second time.
  auto again = job(v1::JOB_TYPE_COMMIT);
  EXPECT_EQ(again.status(), v1::STATUS_TYPE_FAILED);
  EXPECT_EQ(again.message(), "nothing to commit");
}

TEST_F(JobsGrpcTest, ArchiveEntriesAreCommittedFromTheirExtractedBytes) {
  ASSERT_EQ(addPath(src_ + "/pack.zip").status(), v1::STATUS_TYPE_DONE);
  ASSERT_EQ(job(v1::JOB_TYPE_UNARCHIVE).status(), v1::STATUS_TYPE_DONE);
  auto ids = byPath();
  TempDir out;
  update(kOutputRoot, "output_location", out.path());
  // Only the folder inside the zip is linked, not the zip record. The result therefore starts at
  // "in" and holds no copy of the archive.
  linkToOutput(subtree(src_ + "/pack.zip/in"));
  auto st = job(v1::JOB_TYPE_COMMIT);
  ASSERT_EQ(st.status(), v1::STATUS_TYPE_DONE) << st.message();
  EXPECT_EQ(diskTree(out.path()), (std::map<std::string, std::string>{{"in", "/"}, {"in/z.txt", "zulu"}}));
}

TEST_F(JobsGrpcTest, HostileOutputNamesFailWithoutWritingOutside) {
  ASSERT_EQ(addPath(src_).status(), v1::STATUS_TYPE_DONE);
  auto ids = byPath();
  TempDir out;
  std::string location = out.path() + "/inner";
  update(kOutputRoot, "output_location", location);
  linkToOutput({ids[src_ + "/a.txt"]});
  // Covers a climb to the parent, the bare parent, a name with a separator and an empty name.
  for (const std::string name : {"../escaped.txt", "..", "a/b", ""}) {
    update(ids[src_ + "/a.txt"], "output_name", name);
    auto st = job(v1::JOB_TYPE_COMMIT);
    ASSERT_EQ(st.status(), v1::STATUS_TYPE_FAILED) << name;
    EXPECT_NE(st.message().find("invalid output name"), std::string::npos) << st.message();
    auto tree = diskTree(out.path());
    // The output folder itself has been made, but nothing lies in it or beside it. Looking from
    // its parent is what would reveal an escaped.txt.
    EXPECT_EQ(tree, (std::map<std::string, std::string>{{"inner", "/"}})) << name;
  }
  // The output tree is unchanged by the failures: a good name then commits.
  update(ids[src_ + "/a.txt"], "output_name", "fine.txt");
  ASSERT_EQ(job(v1::JOB_TYPE_COMMIT).status(), v1::STATUS_TYPE_DONE);
  EXPECT_EQ(slurp(location + "/fine.txt"), "abc");
}

TEST_F(JobsGrpcTest, ACommitOntoItsOwnSourcesIsRefused) {
  ASSERT_EQ(addPath(src_).status(), v1::STATUS_TYPE_DONE);
  auto ids = byPath();
  // With the source folder as output location, a.txt would be written to the very path it is read
  // from.
  update(kOutputRoot, "output_location", src_);
  linkToOutput({ids[src_ + "/a.txt"]});
  auto st = job(v1::JOB_TYPE_COMMIT);
  ASSERT_EQ(st.status(), v1::STATUS_TYPE_FAILED);
  EXPECT_NE(st.message().find("the destination is the source file itself"), std::string::npos)
      << st.message();
  // The refusal has to come before the target is unlinked, or the only copy would be lost.
  EXPECT_EQ(slurp(src_ + "/a.txt"), "abc");
}

// The reported loss: x.txt named y.txt and y.txt named z.txt, committed into their own folder.
TEST_F(JobsGrpcTest, ACommitNeverOverwritesAFileItReads) {
  ASSERT_EQ(addPath(src_).status(), v1::STATUS_TYPE_DONE);
  auto ids = byPath();
  update(kOutputRoot, "output_location", src_ + "/sub");
  // b.txt takes the name of empty.dat, which is itself a source of this commit. Copied in that
  // order, "abc" would replace empty.dat before it was read, and c.dat would receive "abc" too.
  update(ids[src_ + "/sub/b.txt"], "output_name", "empty.dat");
  update(ids[src_ + "/sub/empty.dat"], "output_name", "c.dat");
  linkToOutput({ids[src_ + "/sub/b.txt"], ids[src_ + "/sub/empty.dat"]});
  auto st = job(v1::JOB_TYPE_COMMIT);
  ASSERT_EQ(st.status(), v1::STATUS_TYPE_FAILED);
  EXPECT_EQ(st.message(), "cannot write " + src_ + "/sub/empty.dat: it is the source file " +
                              src_ + "/sub/empty.dat, which this commit reads; choose an output "
                              "location outside the folders the files come from");
  // Neither c.dat nor a changed empty.dat is present, so the refusal came before anything was
  // written.
  EXPECT_EQ(diskTree(src_ + "/sub"),
            (std::map<std::string, std::string>{{"b.txt", "abc"}, {"empty.dat", ""}}));
}

// Files that cannot be read fail alone; the job names how many and the first.
// Links follow one rule: a link to a regular file is read through; a link to a folder and a
// dangling link are not followed and fail like any other unreadable file.
TEST_F(JobsGrpcTest, UnreadableFilesFailAloneInChecksumAndIdentificationJobs) {
  files_.Write("coll/sub/c.txt", "abc");
  files_.Write("coll/sub/d.txt", "abc");
  // A link to a regular file, which must still be read normally; it is the readable counterpart of
  // the two bad links made below.
  ASSERT_EQ(::symlink("b.txt", (src_ + "/sub/e.txt").c_str()), 0);
  ASSERT_EQ(addPath(src_).status(), v1::STATUS_TYPE_DONE);
  auto ids = byPath();
  // The changes on disk follow the adding, so the records exist and the jobs meet files that have
  // changed since. Four become unreadable: a.txt is gone, empty.dat is a named pipe, c.txt links
  // to a folder and d.txt to nothing.
  ASSERT_EQ(::unlink((src_ + "/a.txt").c_str()), 0);
  ASSERT_EQ(::unlink((src_ + "/sub/empty.dat").c_str()), 0);
  // Opening a pipe for reading normally blocks until a writer appears, so a job that opened it
  // like a file would hang here.
  ASSERT_EQ(::mkfifo((src_ + "/sub/empty.dat").c_str(), 0600), 0);
  ASSERT_EQ(::unlink((src_ + "/sub/c.txt").c_str()), 0);
  ASSERT_EQ(::symlink("..", (src_ + "/sub/c.txt").c_str()), 0);
  ASSERT_EQ(::unlink((src_ + "/sub/d.txt").c_str()), 0);
  ASSERT_EQ(::symlink("gone.txt", (src_ + "/sub/d.txt").c_str()), 0);
  for (auto t : {v1::JOB_TYPE_SHA256, v1::JOB_TYPE_SIEGFRIED}) {
    auto st = job(t);
    ASSERT_EQ(st.status(), v1::STATUS_TYPE_FAILED) << t;
    // Seven files are a.txt, pack.zip, and b, c, d, e and empty.dat in sub. The first failure
    // named is a.txt.
    EXPECT_EQ(st.message(), "4 of 7 files could not be read; first: open " + src_ +
                                "/a.txt: no such file or directory")
        << t;
  }
  // One checksum, because SHA256 is the only hash job this test runs.
  EXPECT_EQ(checksums(get(ids[src_ + "/sub/b.txt"])).size(), 1u);
  EXPECT_EQ(checksums(get(ids[src_ + "/sub/e.txt"])).size(), 1u);
  EXPECT_EQ(checksums(get(ids[src_ + "/pack.zip"])).size(), 1u);
  // Collects the job_error entries of a record as "job: reason", taken from the first two of their
  // three children. The order is kept, so the SHA256 mark is expected before the one from format
  // identification.
  auto marks = [&](const std::string& path) {
    std::vector<std::string> out;
    v1::GetRecordResponse r = get(ids[path]);
    for (const auto& m : r.metadata()) {
      if (m.field().name() == "job_error" && m.children_size() == 3) {
        out.push_back(m.children(0).field().value() + ": " + m.children(1).field().value());
      }
    }
    return out;
  };
  EXPECT_EQ(marks(src_ + "/a.txt"),
            (std::vector<std::string>{
                "SHA256: open " + src_ + "/a.txt: no such file or directory",
                "format identification: open " + src_ + "/a.txt: no such file or directory"}));
  for (const char* name : {"/sub/empty.dat", "/sub/c.txt", "/sub/d.txt"}) {
    // One mark from each of the two jobs.
    EXPECT_EQ(marks(src_ + name).size(), 2u) << name;
  }
  // Links are reported in the words a commit uses for them.
  const std::pair<std::string, std::string> links[] = {
      {"/sub/c.txt", "a symbolic link to a folder, which is not followed"},
      {"/sub/d.txt", "a symbolic link whose target does not exist"},
  };
  for (const auto& [name, why] : links) {
    const std::string reason = "open " + src_ + name + ": " + why;
    EXPECT_EQ(marks(src_ + name),
              (std::vector<std::string>{"SHA256: " + reason, "format identification: " + reason}));
  }
  EXPECT_TRUE(marks(src_ + "/sub/b.txt").empty());
  EXPECT_TRUE(marks(src_ + "/sub/e.txt").empty());
  // The query language finds them.
  grpc::ClientContext ctx;
  v1::CountRecordsRequest req;
  req.mutable_scope()->set_query("sorrelby:job_error=");
  v1::CountRecordsResponse resp;
  ASSERT_TRUE(sp_->stub().CountRecords(&ctx, req, &resp).ok());
  // Four records carry eight marks in total; the query counts records, not entries.
  EXPECT_EQ(resp.count(), 4);
}

TEST_F(JobsGrpcTest, ANamedPipeInTheOutputTreeFailsTheCommitAtOnce) {
  ASSERT_EQ(addPath(src_).status(), v1::STATUS_TYPE_DONE);
  auto ids = byPath();
  std::string fifo = src_ + "/sub/b.txt";
  // The record was added as a regular file and the pipe takes its place afterwards, so the commit
  // has to look at the file type itself.
  ASSERT_EQ(::unlink(fifo.c_str()), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TempDir out;
  update(kOutputRoot, "output_location", out.path());
  linkToOutput({ids[fifo]});
  // The second round must give the same message. If the first failure had cleared the output tree,
  // it would report "nothing to commit" instead.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto st = job(v1::JOB_TYPE_COMMIT);
    ASSERT_EQ(st.status(), v1::STATUS_TYPE_FAILED);
    EXPECT_EQ(st.message(), "error executing copy from " + fifo + " to " + out.path() +
                                "/b.txt, got not a regular file (a named pipe)");
  }
  EXPECT_TRUE(diskTree(out.path()).empty());
}

// A commit interrupted by Shutdown (how the client closes) or by SIGKILL never leaves a part of
// a file under its final name; Shutdown stops the commit, removes its unfinished files and
// says so.
class InterruptedCommitTest : public JobsGrpcTest {
 protected:
  // Starts a commit of large files, interrupts it while it runs, and compares what is on disk with
  // the sources. With `kill` the process gets SIGKILL and may leave temporary files; otherwise it
  // is asked to stop through Shutdown and must leave none.
  void interruptCommit(bool kill) {
    std::string block(1 << 20, '\0');
    // The repeating letters never include a zero byte, so a file extended to its full size but not
    // yet filled would differ from its source.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 23);
    std::string big = files_.Mkdir("big");
    // Four files of 32 MiB make 128 MiB, which gives the interruption time to land in the middle
    // of the commit.
    for (int f = 0; f < kFiles; ++f) {
      std::ofstream out(big + "/f" + std::to_string(f) + ".bin", std::ios::binary);
      for (int m = 0; m < kMiB; ++m) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    ASSERT_EQ(addPath(big).status(), v1::STATUS_TYPE_DONE);
    TempDir out;
    update(kOutputRoot, "output_location", out.path());
    linkToOutput(subtree(big));
    grpc::ClientContext ctx;
    v1::PutJobRequest req;
    req.set_job(v1::JOB_TYPE_COMMIT);
    v1::PutJobResponse resp;
    // The call returns while the commit is still running, which is what lets the loop below watch
    // it.
    ASSERT_TRUE(sp_->stub().PutJob(&ctx, req, &resp).ok());
    // Interrupt once bytes are moving (or the commit is over already: then it must be whole).
    for (;;) {
      // A ClientContext serves a single call, so each round needs a new one.
      grpc::ClientContext c;
      v1::GetStatusRequest sreq;
      sreq.set_status(resp.status());
      v1::GetStatusResponse st;
      ASSERT_TRUE(sp_->stub().GetStatus(&c, sreq, &st).ok());
      if (st.status() != v1::STATUS_TYPE_WORKING || st.bytes_done() > 0) break;
    }
    if (kill) {
      ASSERT_EQ(::kill(sp_->pid(), SIGKILL), 0);
    } else {
      grpc::ClientContext c;
      v1::ShutdownRequest sreq;
      v1::ShutdownResponse sresp;
      // The result of the call is not checked; the test relies on the exit of the process instead.
      sp_->stub().Shutdown(&c, sreq, &sresp);
    }
    // The tree is read only after the process has ended, so nothing can still be writing to it.
    ASSERT_GE(sp_->WaitExit(std::chrono::seconds(30)), 0);
    for (const auto& [rel, contents] : diskTree(out.path())) {
      std::string name = fs::path(rel).filename().string();
      if (contents == "/") continue;
      // Unfinished data lives under this prefix, so whatever has any other name must be complete.
      if (name.rfind(".sorrelby-partial-", 0) == 0) {
        EXPECT_TRUE(kill) << "Shutdown left " << rel;  // only a killed process cannot clean up
        continue;
      }
      // 32 shifted left by 20 is 33554432 bytes, the full size of a source file.
      EXPECT_EQ(contents.size(), static_cast<size_t>(kMiB) << 20) << rel;
      // The file name alone finds the source, because f0.bin to f3.bin are unique within the one
      // folder.
      EXPECT_EQ(contents, slurp(big + "/" + name)) << rel;
    }
    std::string log = sp_->Stderr();
    // These lines are expected only when the server found the job still running. A commit that
    // ended before the Shutdown has nothing to cancel, and the checks on the tree above are then
    // the whole test.
    if (!kill && log.find("asked 1 running jobs to stop") != std::string::npos) {
      EXPECT_NE(log.find("commit to " + out.path() + " cancelled after"), std::string::npos)
          << log;
      EXPECT_NE(log.find("shutdown: every job has stopped"), std::string::npos) << log;
    }
  }

  static constexpr int kFiles = 4, kMiB = 32;
};

TEST_F(InterruptedCommitTest, ByShutdown) { interruptCommit(false); }
TEST_F(InterruptedCommitTest, ByKill) { interruptCommit(true); }

}  // namespace
}  // namespace sorrelby
