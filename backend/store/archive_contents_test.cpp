// Archive entries as records: listing through the walker, extraction on demand into the
// cache folder, nesting, concurrency, failures and hostile entry names.
#include "store/archive_contents.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "testing/archive_fixture.h"

namespace sorrelby {
namespace {

using namespace archivetest;

// b.txt is stored before a.txt, so archive order differs from the sorted order of the records. The
// folders implied and implied/deep have no entries of their own and must be made from the path of
// c.txt.
const std::vector<Entry> kDocs = {
    {"docs/", "", true}, {"docs/b.txt", "bee"}, {"docs/a.txt", "alpha"}, {"top.bin", "0123456789"},
    {"implied/deep/c.txt", "see"},
};

TEST_F(ArchiveTest, EntriesBecomeRecordsInEveryFormat) {
  for (auto [fmt, name] : {std::pair{Format::Zip, "x.zip"}, {Format::TarGz, "x.tar.gz"},
                           {Format::SevenZip, "x.7z"}}) {
    SCOPED_TRACE(name);
    int32_t arc = addArchive(name, buildArchive(fmt, kDocs));
    std::string P = (dir_ / name).string();
    std::vector<std::string> got;
    store_.Walk(arc, v1::GRAPH_TYPE_INPUT, [&](const Record& r, int32_t id, int depth) -> Error {
      // One line per record: depth, kind, path below the archive, size. "2 11 /docs/a.txt 5" is a
      // file entry at depth 2 holding the five bytes of "alpha". The archive's own path is cut to
      // nothing, which leaves two spaces in its line.
      got.push_back(std::to_string(depth) + " " + std::to_string(r.typ) + " " +
                    r.path.substr(std::min(r.path.size(), P.size())) + " " +
                    std::to_string(r.size));
      return {};
    });
    EXPECT_EQ(got, (std::vector<std::string>{
                       "0 10  " + std::to_string(fs::file_size(P)),
                       "1 12 /docs 0",
                       "2 11 /docs/a.txt 5",
                       "2 11 /docs/b.txt 3",
                       "1 12 /implied 0",
                       "2 12 /implied/deep 0",
                       "3 11 /implied/deep/c.txt 3",
                       "1 11 /top.bin 10",
                   }));
    int32_t a = idOf(P + "/docs/a.txt");
    EXPECT_EQ(store_.Parent(v1::GRAPH_TYPE_INPUT, a), idOf(P + "/docs"));
    Record ar = store_.Get(a);
    ASSERT_EQ(ar.metadata.size(), 2u);
    EXPECT_EQ(ar.metadata[0].value, "a.txt");
    EXPECT_EQ(ar.metadata[1].Name(), "FileModifiedTime");
    EXPECT_EQ(store_.Get(idOf(P + "/implied")).metadata.size(), 1u);  // no time known
    EXPECT_EQ(read(a).value, "alpha");
    EXPECT_EQ(read(idOf(P + "/implied/deep/c.txt")).value, "see");
  }
  Reports rep = store_.Counters();
  // The store collects all three archives: three .txt files in each make 9.
  EXPECT_EQ(rep.data().at("extension").at("txt"), 9);
  // Four files in each of three archives make 12; folders are not counted.
  EXPECT_EQ(rep.data().at("modtime").at(YearMonth(1700000000)), 12);
}

TEST_F(ArchiveTest, ReadingTwiceExtractsOnce) {
  int32_t arc = addArchive("x.zip", buildArchive(Format::Zip, kDocs));
  int32_t b = idOf(store_.Get(arc).path + "/docs/b.txt");
  auto contents = std::dynamic_pointer_cast<ArchiveContents>(store_.Contents(b));
  ASSERT_TRUE(contents);
  EXPECT_FALSE(contents->Materialised());
  // This reader is made straight from the contents, without the extraction that a read through the
  // store brings about, so it has nothing to read from yet.
  auto early = AsReadCloser(contents);
  char c;
  EXPECT_EQ(early->Read(&c, 1).err.text(), "not yet materialised");

  EXPECT_EQ(read(b).value, "bee");
  std::string first = contents->cachePath();
  EXPECT_EQ(fs::path(first).parent_path(), dir_ / "cache");
  // The archive goes away: the cached copy still serves the entry.
  fs::remove(store_.Get(arc).path);
  EXPECT_EQ(read(b).value, "bee");
  EXPECT_EQ(contents->cachePath(), first);
  EXPECT_EQ(cacheFiles().size(), 1u);
}

TEST_F(ArchiveTest, AMissingCacheFolderIsMadeOnTheFirstRead) {
  int32_t arc = addArchive("x.zip", buildArchive(Format::Zip, kDocs));
  fs::remove_all(dir_ / "cache");
  EXPECT_EQ(read(idOf(store_.Get(arc).path + "/docs/a.txt")).value, "alpha");
  EXPECT_EQ(cacheFiles().size(), 1u);
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "cache").c_str(), &st), 0);
  // The mask drops the file type bits. The folder must be open to its owner alone, since it holds
  // copies of the user's content.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ArchiveTest, FailedExtractionLeavesNothingAndIsTriedAgain) {
  std::string bytes = buildArchive(Format::TarGz, kDocs);
  // The records come from the good archive; each case then swaps the file underneath them, so the
  // failure happens at the read and not while listing.
  int32_t arc = addArchive("x.tar.gz", bytes);
  std::string P = store_.Get(arc).path;
  int32_t a = idOf(P + "/docs/a.txt");

  struct Case {
    const char* what;
    std::string bytes;  // empty: no file
    std::string error;
  } cases[] = {
      {"gone", "", "open " + P + ": no such file or directory"},
      {"truncated", bytes.substr(0, bytes.size() / 2), "x.tar.gz: "},
      {"not an archive", "just some text\n", "x.tar.gz: "},
      {"without the entry", buildArchive(Format::TarGz, {{"other.txt", "o"}}),
       "no entry docs/a.txt in x.tar.gz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(P);
    if (!c.bytes.empty()) write("x.tar.gz", c.bytes);
    auto got = read(a);
    EXPECT_TRUE(got.err);
    // Only the start is compared, because the text after "x.tar.gz: " comes from the reading of
    // the damaged file and is not fixed here.
    EXPECT_EQ(got.err.text().substr(0, c.error.size()), c.error) << got.err.text();
    EXPECT_FALSE(store_.Contents(a)->Materialised());
    EXPECT_TRUE(cacheFiles().empty());
  }
  // With the good bytes back, the same record reads correctly, so an earlier failure is not
  // remembered.
  write("x.tar.gz", bytes);
  EXPECT_EQ(read(a).value, "alpha");
}

TEST_F(ArchiveTest, ConcurrentReadersShareOneExtraction) {
  std::string big(3 << 20, '\0');
  // i * 7 alone repeats every 256 bytes; adding i / 4096 shifts each block of 4096 by one more, so
  // blocks that were swapped or written twice in a row do not go unnoticed.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
  int32_t arc = addArchive("big.tar.gz", buildArchive(Format::TarGz, {{"big.bin", big}}));
  int32_t id = idOf(store_.Get(arc).path + "/big.bin");
  std::vector<std::string> got(8);
  std::vector<std::thread> ts;
  for (size_t i = 0; i < got.size(); ++i) {
    // i is captured by value because the loop goes on changing it. Each thread writes its own
    // element of got, so no lock is needed, and the results are compared only after the joins.
    ts.emplace_back([&, i] {
      auto r = read(id);
      got[i] = r ? r.value : r.err.text();
    });
  }
  for (auto& t : ts) t.join();
  // Compared inside EXPECT_TRUE so that a failure prints the size and not three megabytes of data.
  for (const auto& g : got) EXPECT_TRUE(g == big) << g.size();
  EXPECT_EQ(cacheFiles().size(), 1u);
}

TEST_F(ArchiveTest, NestedArchivesAtAnyDepth) {
  // Built from the inside out: note.txt in inner.7z, that in middle.zip, and that in outer.tar.gz.
  std::string inner = buildArchive(Format::SevenZip, {{"deep/note.txt", "innermost"}});
  std::string middle = buildArchive(Format::Zip, {{"in/inner.7z", inner}, {"m.txt", "mid"}});
  int32_t outer = addArchive("outer.tar.gz", buildArchive(Format::TarGz, {{"middle.zip", middle}}));
  std::string P = store_.Get(outer).path;

  int32_t mid = idOf(P + "/middle.zip");
  // Each level has to be unpacked before the records of the next one exist to be looked up.
  ASSERT_FALSE(unpack(mid));
  EXPECT_EQ(store_.Get(mid).typ, v1::RECORD_TYPE_ARCHIVE_ARCHIVE);
  int32_t in = idOf(P + "/middle.zip/in/inner.7z");
  ASSERT_FALSE(unpack(in));
  int32_t note = idOf(P + "/middle.zip/in/inner.7z/deep/note.txt");
  ASSERT_GT(note, 0);
  EXPECT_EQ(store_.Parent(v1::GRAPH_TYPE_INPUT, note), idOf(P + "/middle.zip/in/inner.7z/deep"));
  // Reading the note needs inner.7z, which needs middle.zip. With m.txt read next, the cache holds
  // four files: the two archives and the two texts.
  EXPECT_EQ(read(note).value, "innermost");
  EXPECT_EQ(read(idOf(P + "/middle.zip/m.txt")).value, "mid");
  // The middle and inner archives were each extracted once on the way.
  EXPECT_EQ(cacheFiles().size(), 4u);
}

TEST_F(ArchiveTest, EntryNamesNeverChooseWhereBytesGo) {
  // Names that climb out of the folder, start at the root or contain dots, links that point
  // outside, and one name used twice.
  std::vector<Entry> hostile = {
      {"../../escape.txt", "up"},
      {"/abs/rooted.txt", "abs"},
      {"./dot/./x.txt", "dot"},
      {"link", "", false, "../../../../etc/passwd"},
      {"dup.txt", "first"},
      {"dup.txt", "second"},
      {"hard", "", false, "", "../../../../etc/hostname"},
  };
  int32_t arc = addArchive("h.tar.gz", buildArchive(Format::TarGz, hostile));
  std::string P = store_.Get(arc).path;
  // Leading ".." and "." elements are gone from the record paths, the link reads as empty instead
  // of being followed, and of the two dup.txt entries the later one is read.
  for (const auto& [path, want] : std::vector<std::pair<std::string, std::string>>{
           {"/escape.txt", "up"}, {"/abs/rooted.txt", "abs"}, {"/dot/x.txt", "dot"},
           {"/link", ""}, {"/dup.txt", "second"}}) {
    int32_t id = idOf(P + path);
    ASSERT_GT(id, 0) << path;
    EXPECT_EQ(read(id).value, want) << path;
  }
  // A hard link's target is a name looked up among the entries, never a file on the machine.
  EXPECT_EQ(read(idOf(P + "/hard")).err.text(),
            "entry hard of h.tar.gz is a hard link to etc/hostname, which is not in the archive");
  // The eight are escape.txt, abs, abs/rooted.txt, dot, dot/x.txt, link, dup.txt (one record for
  // both entries) and hard.
  EXPECT_EQ(store_.Size(), arc + 1 + 8);  // abs and dot are implied folders
  // Cached copies carry generated names starting with "entry-", whatever the entry is called.
  for (const auto& f : cacheFiles()) EXPECT_EQ(f.rfind("entry-", 0), 0u) << f;
  EXPECT_FALSE(fs::exists(dir_.parent_path() / "escape.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "escape.txt"));
}

TEST_F(ArchiveTest, ReadersOfOtherKinds) {
  std::string f = write("plain.txt", "plain");
  ASSERT_FALSE(AddPath(dir_.string(), store_));
  int32_t folder = idOf(dir_.string());
  EXPECT_EQ(GetReadCloser(store_, folder).err.text(), "not a file");
  // An id the store does not hold gets the same answer as a folder.
  EXPECT_EQ(GetReadCloser(store_, 999).err.text(), "not a file");
  Record v;
  v.typ = v1::RECORD_TYPE_VIRTUAL_FILE;
  v.path = "virtual.xml";
  // The record is put in without any contents attached, so its kind passes as a file but there is
  // nothing to open.
  int32_t vid = store_.PutChild(-1, v, v1::GRAPH_TYPE_OUTPUT);
  EXPECT_EQ(GetReadCloser(store_, vid).err.text(), "no contents found");
  EXPECT_EQ(read(idOf(f)).value, "plain");
}

}  // namespace
}  // namespace sorrelby
