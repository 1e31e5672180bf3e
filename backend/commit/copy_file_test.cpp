/*
 * Runs the copy and stream writers against real files in a temporary folder and checks contents,
 * link handling, error texts and leftovers. Most tests go through Copy or WriteStream; those about
 * the time before the rename and about cancelling call CopyToPartial and StreamToPartial directly.
 * An Error converts to true when it holds a failure, so success is asserted with ASSERT_FALSE,
 * while a Result is true on success. Leftover temporary files show up by counting the folder's
 * entries.
 */
#include "commit/copy_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "store/read_closers.h"
#include "testing/server_process.h"
#include "testing/store_records.h"

namespace sorrelby::jobs {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Uses lstat, since stat would follow the link and report its target. A missing path gives false.
bool isSymlink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// gtest builds a new fixture object for each test, so tests do not share a dir_.
class CopyTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
};

TEST_F(CopyTest, CopiesAndReplacesAnExistingTarget) {
  std::mt19937 rng(3);
  // 5 MiB and 7 bytes, so the size is no multiple of the 1 MiB block or the 8 MiB kernel chunk and
  // the copy must handle a short last piece. The fixed seed gives the same bytes on every run.
  std::string big(5 * (1 << 20) + 7, '\0');
  for (char& c : big) c = static_cast<char>(rng());
  std::string src = dir_.Write("src.bin", big);
  std::string dst = dir_.Write("out/dst.bin", "old contents that are longer than nothing");
  ASSERT_FALSE(Copy(dst, src));
  EXPECT_EQ(slurp(dst), big);

  // With size 0 the reflink is skipped, and the first copy_file_range returning 0 ends the copy
  // without the read/write fallback.
  std::string empty = dir_.Write("empty", "");
  ASSERT_FALSE(Copy(dst, empty));
  EXPECT_EQ(slurp(dst), "");
}

TEST_F(CopyTest, KeepsTheModificationTime) {
  std::string src = dir_.Write("a", "x");
  // A time in 2001, far from the present, so a target that merely got the time of its own writing
  // would fail the check.
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, src.c_str(), times, 0), 0);
  std::string dst = dir_.path() + "/b";
  ASSERT_FALSE(Copy(dst, src));
  struct stat st;
  ASSERT_EQ(::stat(dst.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
}

// A rename changes only the entry in the folder. The file that the old entry led to is not opened
// for writing, which is why `victim` keeps its bytes in both cases.
TEST_F(CopyTest, NeverWritesThroughALinkOrIntoAnotherNameOfTheTarget) {
  std::string src = dir_.Write("src", "new");
  std::string victim = dir_.Write("victim", "keep me");
  // A symbolic link at the target is replaced, not followed.
  std::string link = dir_.path() + "/link";
  ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
  ASSERT_FALSE(Copy(link, src));
  EXPECT_FALSE(isSymlink(link));
  EXPECT_EQ(slurp(link), "new");
  EXPECT_EQ(slurp(victim), "keep me");
  // A hard link at the target gets a new file; the other name keeps its contents.
  std::string hard = dir_.path() + "/hard";
  ASSERT_EQ(::link(victim.c_str(), hard.c_str()), 0);
  ASSERT_FALSE(Copy(hard, src));
  EXPECT_EQ(slurp(hard), "new");
  EXPECT_EQ(slurp(victim), "keep me");
}

TEST_F(CopyTest, RefusesToCopyAFileOntoItself) {
  std::string src = dir_.Write("same", "precious");
  // A different string for the same file: the refusal rests on device and inode, so comparing the
  // paths would not be enough.
  std::string viaDot = dir_.path() + "/./same";
  Error e = Copy(viaDot, src);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.text(), "error executing copy from " + src + " to " + viaDot +
                          ", got the destination is the source file itself");
  // Another hard link of the source is the same file too.
  std::string twin = dir_.path() + "/twin";
  ASSERT_EQ(::link(src.c_str(), twin.c_str()), 0);
  EXPECT_TRUE(Copy(twin, src));
  EXPECT_EQ(slurp(src), "precious");
}

TEST_F(CopyTest, FailuresNameBothPathsAndTheSystemError) {
  std::string missing = dir_.path() + "/missing";
  std::string dst = dir_.path() + "/d";
  Error e = Copy(dst, missing);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.text(), "error executing copy from " + missing + " to " + dst +
                          ", got No such file or directory");
  std::string src = dir_.Write("s", "x");
  // Here the source opens, and the error comes from creating the temporary file in a folder that
  // does not exist. The message still names the target, not the temporary path.
  std::string intoMissingDir = dir_.path() + "/nodir/d";
  e = Copy(intoMissingDir, src);
  EXPECT_EQ(e.text(), "error executing copy from " + src + " to " + intoMissingDir +
                          ", got No such file or directory");
  // The folder is refused before a temporary file is made; left to the rename, it would fail only
  // after all the bytes were copied.
  std::string folder = dir_.Mkdir("folder");
  e = Copy(folder, src);
  EXPECT_EQ(e.text(), "error executing copy from " + src + " to " + folder + ", got Is a directory");

  // The explicit length 3 keeps the bytes after the NUL; built from the literal alone, the string
  // would be "a". rfind with position 0 tests only whether the text starts with the given words.
  std::string withNul = std::string("a\0b", 3);
  EXPECT_EQ(Copy(withNul, src).text().rfind("error creating destination name ", 0), 0u);
  EXPECT_EQ(Copy(dst, withNul).text().rfind("error creating source name ", 0), 0u);
}

// Gives some bytes, then fails.
class BrokenReader : public ReadCloser {
 public:
  // The first call delivers up to 10 bytes and later ones fail, so the error arrives when the
  // temporary file already exists and holds data.
  Result<size_t> Read(void* buf, size_t n) override {
    if (calls_++ > 0) return Error("read: input/output error");
    std::memset(buf, 'x', n < 10 ? n : 10);
    return n < 10 ? n : size_t{10};
  }
  Error Close() override { return Error(); }

 private:
  int calls_ = 0;
};

// Names in a folder that are not temporary files of a write.
std::set<std::string> finalNames(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (!IsPartialName(name)) out.insert(name);
  }
  return out;
}

// Counts temporary files too, unlike finalNames, so a leftover from a failed write raises the
// number.
size_t entries(const std::string& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

TEST_F(CopyTest, StreamsReplaceTheTargetAndLeaveNoPartialFile) {
  std::string dst = dir_.Write("s.txt", "old");
  BrokenReader broken;
  EXPECT_EQ(WriteStream(dst, broken).text(), "read: input/output error");
  // A failed write keeps what was there and leaves nothing else behind.
  EXPECT_EQ(slurp(dst), "old");
  EXPECT_EQ(entries(dir_.path()), 1u);
  ASSERT_EQ(::unlink(dst.c_str()), 0);

  std::string victim = dir_.Write("victim", "keep me");
  ASSERT_EQ(::symlink(victim.c_str(), dst.c_str()), 0);
  std::string src = dir_.Write("src", "streamed");
  auto in = OpenFile(src);
  ASSERT_TRUE(in);
  ASSERT_FALSE(WriteStream(dst, *in.value));
  EXPECT_FALSE(isSymlink(dst));
  EXPECT_EQ(slurp(dst), "streamed");
  EXPECT_EQ(slurp(victim), "keep me");
  // The file being read is never the one written.
  auto self = OpenFile(src);
  // Refused through the stream's descriptor: its device and inode match those of the target. The
  // refusal comes before anything is written, so `src` keeps its contents.
  EXPECT_TRUE(WriteStream(src, *self.value));
  EXPECT_EQ(slurp(src), "streamed");
}

TEST_F(CopyTest, AFileIsOnlyEverSeenWholeUnderItsName) {
  std::string src = dir_.Write("src.bin", std::string(3 << 20, 'n'));
  std::string dst = dir_.Write("out/dst.bin", "old");
  Result<PartialFile> f = CopyToPartial(dst, src);
  ASSERT_TRUE(f) << f.err.text();
  // Complete but not yet in place: the target still holds its old contents.
  EXPECT_TRUE(IsPartialName(std::filesystem::path(f.value.TempPath()).filename().string()));
  // The temporary file must be in the target's own folder for the rename to stay within one file
  // system.
  EXPECT_EQ(std::filesystem::path(f.value.TempPath()).parent_path(), dir_.path() + "/out");
  EXPECT_EQ(slurp(dst), "old");
  ASSERT_FALSE(f.value.Sync());
  ASSERT_FALSE(f.value.Rename());
  EXPECT_EQ(slurp(dst), std::string(3 << 20, 'n'));
  // Only dst.bin is left, because the rename took the temporary name away.
  EXPECT_EQ(entries(dir_.path() + "/out"), 1u);

  // Dropped before the rename, as when a commit fails: the temporary file goes too.
  { Result<PartialFile> dropped = CopyToPartial(dir_.path() + "/out/new.bin", src); }
  EXPECT_EQ(entries(dir_.path() + "/out"), 1u);
}

TEST_F(CopyTest, ACancelledCopyStopsAndRemovesItsFile) {
  std::string src = dir_.Write("src.bin", std::string(20 << 20, 'c'));
  std::string dst = dir_.Write("out/dst.bin", "old");
  JobProgress progress;
  // Cancelled before the calls begin. StreamToPartial looks at the flag after creating its
  // temporary file and before the first Read, so the count of 1 below also shows that this file
  // was removed.
  progress.Cancel();
  EXPECT_EQ(CopyToPartial(dst, src, &progress).err.text(), "cancelled");
  testsupport::StringReader in("streamed");
  EXPECT_EQ(StreamToPartial(dst, in, &progress).err.text(), "cancelled");
  EXPECT_EQ(slurp(dst), "old");
  EXPECT_EQ(entries(dir_.path() + "/out"), 1u);

  JobProgress counted;
  // The unnamed Result is destroyed at the end of the statement, which discards its file. The
  // count is 20971520 bytes whichever way the kernel copies: a reflink adds the size at once, the
  // loops add it piece by piece.
  ASSERT_TRUE(CopyToPartial(dst, src, &counted));
  EXPECT_EQ(counted.Read().bytesDone, 20 << 20);
}

TEST_F(CopyTest, OnlyRegularFilesAreRead) {
  std::string dst = dir_.path() + "/dst";
  std::string fifo = dir_.path() + "/fifo";
  // Nothing opens this pipe for writing, so a blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string zero = dir_.path() + "/zero";
  // /dev/zero has no end, so it has to be refused by its kind before a copy loop starts.
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  std::string dangling = dir_.path() + "/dangling";
  ASSERT_EQ(::symlink((dir_.path() + "/gone").c_str(), dangling.c_str()), 0);
  std::string folderLink = dir_.path() + "/folder";
  ASSERT_EQ(::symlink(dir_.path().c_str(), folderLink.c_str()), 0);
  const std::pair<std::string, std::string> refused[] = {
      {folderLink, "a symbolic link to a folder, which is not followed"},
      {fifo, "not a regular file (a named pipe)"},
      {zero, "not a regular file (a device)"},
      {dangling, "a symbolic link whose target does not exist"},
  };
  for (const auto& [src, why] : refused) {
    Error e = Copy(dst, src);
    EXPECT_EQ(e.text(), "error executing copy from " + src + " to " + dst + ", got " + why);
  }
  // A link to a regular file stands for that file.
  std::string real = dir_.Write("real", "through");
  std::string link = dir_.path() + "/link";
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  ASSERT_FALSE(Copy(dst, link));
  EXPECT_EQ(slurp(dst), "through");
  // `dst` comes from the last copy alone; the refused sources added no name of their own.
  EXPECT_EQ(finalNames(dir_.path()),
            (std::set<std::string>{"fifo", "zero", "dangling", "folder", "real", "link", "dst"}));
}

}  // namespace
}  // namespace sorrelby::jobs
