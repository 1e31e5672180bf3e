// Reading archive entries: hard links, the limits on expansion, and the cost of reading many
// entries (passes over the archive, spill files kept for a job).
#include "store/archive_fs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include "store/archive_contents.h"
#include "store/archive_contents_plan.h"
#include "store/archive_fs_sessions.h"
#include "testing/archive_fixture.h"

namespace sorrelby {
namespace {

using namespace archivetest;

// Covers a link to a file, a link to a link, a link stored ahead of its target and a link to
// nothing. Each resolvable one must show the size and bytes of the data it finally leads to, so
// "chain" goes through dir/to-a to a.txt and gives 5 bytes, although its own entry carries none.
TEST_F(ArchiveTest, HardLinksReadTheDataOfTheirTargets) {
  const std::vector<Entry> entries = {
      {"a.txt", "alpha"},
      {"dir/to-a", "", false, "", "a.txt"},
      {"chain", "", false, "", "dir/to-a"},
      {"early", "", false, "", "later.txt"},
      {"later.txt", "late"},
      {"broken", "", false, "", "nowhere.txt"},
  };
  for (auto [fmt, name] : {std::pair{Format::Tar, "h.tar"}, {Format::TarGz, "h.tar.gz"}}) {
    SCOPED_TRACE(name);
    int32_t arc = addArchive(name, buildArchive(fmt, entries));
    std::string P = store_.Get(arc).path;
    struct Want {
      const char* path;
      int64_t size;
      std::string content;
    } wants[] = {{"/a.txt", 5, "alpha"}, {"/dir/to-a", 5, "alpha"}, {"/chain", 5, "alpha"},
                 {"/early", 4, "late"},  {"/later.txt", 4, "late"}};
    for (const Want& w : wants) {
      int32_t id = idOf(P + w.path);
      ASSERT_GT(id, 0) << w.path;
      EXPECT_EQ(store_.Get(id).size, w.size) << w.path;
      EXPECT_EQ(read(id).value, w.content) << w.path;
      EXPECT_EQ(stream(id).value, w.content) << w.path;
    }
    // A link without a target is still listed and gets an id; only reading it fails, with both
    // names in the message.
    int32_t broken = idOf(P + "/broken");
    ASSERT_GT(broken, 0);
    EXPECT_EQ(read(broken).err.text(), "entry broken of " + std::string(name) +
                                           " is a hard link to nowhere.txt, which is not in "
                                           "the archive");
  }
}

// Deflated zeros expand about a thousand times; random bytes do not expand at all.
TEST_F(ArchiveTest, LimitsRefuseAnEntryAndNameIt) {
  std::string zeros(4 << 20, '\0');
  // 3 << 20 is 3145728, the figure the size case expects in its message.
  std::string noise(3 << 20, '\0');
  // A fixed seed gives the same bytes, and so the same archive, on every run.
  std::mt19937 rng(7);
  for (char& c : noise) c = static_cast<char>(rng());
  int32_t arc = addArchive("bomb.zip", buildArchive(Format::Zip, {{"zeros.bin", zeros},
                                                                   {"noise.bin", noise}}));
  std::string P = store_.Get(arc).path;
  int32_t z = idOf(P + "/zeros.bin"), n = idOf(P + "/noise.bin");

  struct Case {
    const char* what;
    config::ArchiveLimits limits;
    int32_t id;
    bool viaCache;     // read through an extracted copy, else streamed
    std::string fail;  // empty: the entry is read whole
  };
  // At about a thousand to one, the 4 MiB of zeros take some 4 KiB in the archive, ten times past
  // a ratio of 100. The noise stays near one to one and must pass under the same limits.
  config::ArchiveLimits ratio;
  ratio.RatioCheckAbove = 1 << 20;
  ratio.MaxExpansionRatio = 100;
  config::ArchiveLimits size;
  size.MaxEntrySize = 2 << 20;
  // Smaller than noise.bin, so an extracted copy is refused, while streaming the same entry must
  // still work because it leaves no copy in the cache.
  config::ArchiveLimits cache;
  cache.MaxCacheSize = 2 << 20;
  // Zero switches a limit off; taken as a bound, it would refuse the 4 MiB entry of the last case.
  config::ArchiveLimits off;
  off.MaxExpansionRatio = 0;
  off.MaxEntrySize = 0;
  off.MaxCacheSize = 0;
  const Case cases[] = {
      {"defaults", {}, z, true, ""},
      {"ratio, streamed", ratio, z, false, "entry zeros.bin of bomb.zip expands"},
      {"ratio, cached", ratio, z, true, "entry zeros.bin of bomb.zip expands"},
      {"ratio spares what does not expand", ratio, n, true, ""},
      {"size", size, n, false, "entry noise.bin of bomb.zip is 3145728 bytes, more than the limit"},
      {"cache", cache, n, true, "entry noise.bin of bomb.zip: the cache folder would hold more"},
      {"cache, streamed", cache, n, false, ""},
      {"limits off", off, z, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    config::SetArchiveLimits(c.limits);
    auto contents = std::dynamic_pointer_cast<ArchiveContents>(store_.Contents(c.id));
    ASSERT_TRUE(contents);
    Result<std::string> got = c.viaCache ? read(c.id) : stream(c.id);
    if (c.fail.empty()) {
      ASSERT_FALSE(got.err) << got.err.text();
      EXPECT_EQ(got.value, c.id == z ? zeros : noise);
    } else {
      ASSERT_TRUE(got.err);
      // Only the start is compared, since the message goes on after it; the next check wants the
      // rest to point to the settings.
      EXPECT_EQ(got.err.text().substr(0, c.fail.size()), c.fail) << got.err.text();
      EXPECT_NE(got.err.text().find("[Archives] table of sorrelby.toml"), std::string::npos);
      EXPECT_FALSE(contents->Materialised());
    }
    // One file after a successful cached read, none after a streamed or refused one, so a partial
    // copy left by a refusal is caught too.
    EXPECT_EQ(cacheFiles().size(), contents->Materialised() ? 1u : 0u);
    // Start every case from nothing extracted.
    store_.PutContents(c.id, NewArchiveContents(arc, contents->archivePath(), 0));
  }
}

// The limit of 5 MiB holds either 3 MiB copy but not both (6 MiB), so extracting one entry has to
// push the other out.
TEST_F(ArchiveTest, AFullCacheMakesRoomByRemovingTheOldestCopies) {
  std::string a(3 << 20, '\0'), b(3 << 20, '\0');
  std::mt19937 rng(3);
  for (char& c : a) c = static_cast<char>(rng());
  for (char& c : b) c = static_cast<char>(rng());
  int32_t arc = addArchive("two.tar", buildArchive(Format::Tar, {{"a.bin", a}, {"b.bin", b}}));
  std::string P = store_.Get(arc).path;
  int32_t ia = idOf(P + "/a.bin"), ib = idOf(P + "/b.bin");
  config::ArchiveLimits limits;
  limits.MaxCacheSize = 5 << 20;
  config::SetArchiveLimits(limits);

  EXPECT_EQ(read(ia).value, a);
  auto open = GetReadCloser(store_, ia);  // a reader of the copy that is about to go
  ASSERT_FALSE(open.err);
  EXPECT_EQ(read(ib).value, b);
  EXPECT_FALSE(store_.Contents(ia)->Materialised());
  EXPECT_TRUE(store_.Contents(ib)->Materialised());
  // The copy of a.bin has been removed by now, yet a reader opened earlier must still deliver it
  // whole.
  EXPECT_EQ(ReadAll(*open.value).value, a);
  open.value->Close();
  EXPECT_EQ(read(ia).value, a);  // extracted again, in place of b
  EXPECT_FALSE(store_.Contents(ib)->Materialised());
  EXPECT_EQ(cacheFiles().size(), 1u);
}

class ManyEntries : public ArchiveTest {
 protected:
  // An archive whose entries lie in an order unlike the walk's, and the ids of its files in
  // the walk's order.
  void make(Format fmt, const std::string& name, int count, size_t repeat = 1) {
    repeat_ = repeat;
    std::vector<Entry> entries;
    for (int i = 0; i < count; ++i) {
      char n[32];
      // The zero-padded number keeps every name 11 characters long for counts up to 1000 (i = 10
      // gives d3/f010.txt); expectContent relies on that length.
      std::snprintf(n, sizeof n, "d%d/f%03d.txt", i % 7, i);
      entries.emplace_back(n, content(n));
    }
    std::shuffle(entries.begin(), entries.end(), std::mt19937(11));
    int32_t arc = addArchive(name, buildArchive(fmt, entries));
    store_.WalkRead(arc, v1::GRAPH_TYPE_INPUT, [&](const Record& r, int32_t id, int) {
      if (r.typ == v1::RECORD_TYPE_ARCHIVE_FILE) ids_.push_back(id);
      return Error();
    });
    ASSERT_EQ(ids_.size(), static_cast<size_t>(count));
  }
  // Text derived from the name, so bytes served from the wrong entry show up. One line is 23
  // bytes; repeated 20000 times it makes 460000, above the 262144 up to which a spill may stay in
  // memory.
  std::string content(const std::string& entry) const {
    std::string one = "content of " + entry + "\n", out;
    for (size_t i = 0; i < repeat_; ++i) out += one;
    return out;
  }
  void expectContent(int32_t id, const Result<std::string>& got) {
    std::string path = store_.Get(id).path;
    std::string entry = path.substr(path.size() - std::string("d0/f000.txt").size());
    // EXPECT_TRUE instead of EXPECT_EQ keeps large contents out of the failure output.
    EXPECT_TRUE(got.value == content(entry)) << entry << ": " << got.err.text();
  }
  std::vector<int32_t> ids_;
  size_t repeat_ = 1;
};

TEST_F(ManyEntries, AJobReadsEveryEntryInOnePass) {
  struct Case {
    Format fmt;
    const char* name;
    int count;
    size_t repeat;  // large entries are kept aside in files rather than in memory
  } cases[] = {{Format::TarGz, "many.tar.gz", 300, 1},
               {Format::Zip, "many.zip", 300, 1},
               {Format::SevenZip, "many.7z", 300, 1},
               {Format::TarGz, "large.tar.gz", 12, 20000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // make appends to ids_ and then checks its size, so the ids of the previous case must go
    // first.
    ids_.clear();
    make(c.fmt, c.name, c.count, c.repeat);
    std::vector<int32_t> walkOrder = ids_;

    // In any order (a checksum job): the entries are read in the archive's order.
    int64_t before = PassesOpened();
    {
      std::vector<int32_t> order = ids_;
      // The plan rearranges `order` in place; the sorted comparison below shows that no id was
      // lost or doubled.
      ArchiveReadPlan plan(store_, order, ArchiveReadPlan::Kind::kAnyOrder);
      EXPECT_NE(order, walkOrder);
      std::vector<int32_t> sorted = order;
      std::sort(sorted.begin(), sorted.end());
      std::vector<int32_t> want = walkOrder;
      std::sort(want.begin(), want.end());
      EXPECT_EQ(sorted, want);
      for (int32_t id : order) expectContent(id, stream(id));
    }
    // Ascending ordinals let each read continue the pass the previous one gave back. Passes that
    // build an index are not counted.
    EXPECT_EQ(PassesOpened() - before, 1);

    // In the job's own order (a commit): entries passed on the way are kept aside for it.
    before = PassesOpened();
    size_t spillFiles = 0;
    {
      std::vector<int32_t> order = ids_;
      // If the job asks for ordinals 5, 2, 7, the pass to 5 sets 2 aside, 2 comes from its spill,
      // and 7 continues the pass from 6.
      ArchiveReadPlan plan(store_, order, ArchiveReadPlan::Kind::kEveryInOrder);
      EXPECT_EQ(order, walkOrder);
      for (int32_t id : order) {
        expectContent(id, stream(id));
        spillFiles = std::max(spillFiles, cacheFiles().size());
      }
    }
    // The folder is sampled after each read because a spill is dropped once its last announced
    // read is served.
    EXPECT_EQ(spillFiles > 0, c.repeat > 1);
    EXPECT_LE(PassesOpened() - before, 1);
    EXPECT_TRUE(cacheFiles().empty());
  }
}

TEST_F(ManyEntries, ConcurrentReadersShareThePass) {
  make(Format::TarGz, "many.tar.gz", 400);
  int64_t before = PassesOpened();
  {
    std::vector<int32_t> order = ids_;
    ArchiveReadPlan plan(store_, order, ArchiveReadPlan::Kind::kAnyOrder);
    // Workers take the next record in turn, as a job's readers do.
    std::atomic<size_t> next{0};
    // Sized before the threads start, so each worker writes only its own elements and needs no
    // lock. Errors are stored as text and fail the content check after the joins.
    std::vector<std::string> got(order.size());
    auto work = [&] {
      for (size_t i; (i = next.fetch_add(1)) < order.size();) {
        auto r = stream(order[i]);
        got[i] = r ? r.value : r.err.text();
      }
    };
    std::thread t1(work), t2(work), t3(work);
    t1.join();
    t2.join();
    t3.join();
    for (size_t i = 0; i < order.size(); ++i) expectContent(order[i], got[i]);
  }
  // At most one pass per worker: a thread holding no stream waits for a busy pass that will stop
  // at or before its entry.
  EXPECT_LE(PassesOpened() - before, 3);
  EXPECT_TRUE(cacheFiles().empty());
}

// With nothing announced, no passed entry is kept, and a pass already beyond an entry cannot go
// back to it. Only contents are checked here, not the number of passes.
TEST_F(ManyEntries, ReadsWithoutAPlanStayCorrect) {
  make(Format::TarGz, "many.tar.gz", 50);
  std::vector<int32_t> back(ids_.rbegin(), ids_.rend());
  for (int32_t id : back) expectContent(id, stream(id));
  for (int32_t id : ids_) expectContent(id, read(id));
  // The streamed round leaves no files; the cached round leaves one copy per entry, 50 in all.
  EXPECT_EQ(cacheFiles().size(), ids_.size());
}

}  // namespace
}  // namespace sorrelby
