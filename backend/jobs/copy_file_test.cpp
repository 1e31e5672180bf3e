/*
 * Exercises Copy and WriteStream on real files, with each test working in a temporary directory of
 * its own. An Error is true when it holds a failure, so ASSERT_FALSE(Copy(...)) means that the
 * copy succeeded. The tests check contents, modification time and error texts, and also that other
 * names of a replaced target and the source itself keep their bytes.
 */
#include "jobs/copy_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "server/testing/server_process.h"
#include "store/read_closers.h"

namespace sorrelby::jobs {
namespace {

// Returns an empty string for a file that cannot be opened, so a comparison with "" does not prove
// that the file exists.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// lstat looks at the link itself; stat would follow it and never report S_ISLNK.
bool isSymlink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

class CopyTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
};

TEST_F(CopyTest, CopiesAndReplacesAnExistingTarget) {
  // The fixed seed gives the same bytes on every run.
  std::mt19937 rng(3);
  // 5 MiB plus 7 bytes is 5242887, which is no multiple of the 1 MiB block, so a block-wise copy
  // has to handle a short last piece.
  std::string big(5 * (1 << 20) + 7, '\0');
  for (char& c : big) c = static_cast<char>(rng());
  std::string src = dir_.Write("src.bin", big);
  std::string dst = dir_.Write("out/dst.bin", "old contents that are longer than nothing");
  ASSERT_FALSE(Copy(dst, src));
  EXPECT_EQ(slurp(dst), big);

  // A source of size 0 skips the reflink and ends at the first zero-byte result. The target held 5
  // MiB before, so leftovers would show.
  std::string empty = dir_.Write("empty", "");
  ASSERT_FALSE(Copy(dst, empty));
  EXPECT_EQ(slurp(dst), "");
}

TEST_F(CopyTest, KeepsTheModificationTime) {
  std::string src = dir_.Write("a", "x");
  // The first element is the access time, the second the modification time. A value far in the
  // past cannot be confused with the moment of the copy.
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, src.c_str(), times, 0), 0);
  std::string dst = dir_.path() + "/b";
  ASSERT_FALSE(Copy(dst, src));
  struct stat st;
  ASSERT_EQ(::stat(dst.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
}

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
  // The two paths differ as strings but lead to the same inode, which is what createTarget
  // compares.
  std::string viaDot = dir_.path() + "/./same";
  Error e = Copy(viaDot, src);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.text(), "error executing copy from " + src + " to " + viaDot +
                          ", got the destination is the source file itself");
  // Another hard link of the source is the same file too.
  std::string twin = dir_.path() + "/twin";
  // Unlinking `twin` would not lose the bytes, as `src` still names them, yet the shared inode is
  // enough for a refusal.
  ASSERT_EQ(::link(src.c_str(), twin.c_str()), 0);
  EXPECT_TRUE(Copy(twin, src));
  EXPECT_EQ(slurp(src), "precious");
}

TEST_F(CopyTest, FailuresNameBothPathsAndTheSystemError) {
  // Opening the source fails before createTarget runs, so `dst` is never touched.
  std::string missing = dir_.path() + "/missing";
  std::string dst = dir_.path() + "/d";
  Error e = Copy(dst, missing);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.text(), "error executing copy from " + missing + " to " + dst +
                          ", got No such file or directory");
  std::string src = dir_.Write("s", "x");
  // The lstat of the target gives ENOENT, which passes as a free name; the error comes from the
  // open that follows.
  std::string intoMissingDir = dir_.path() + "/nodir/d";
  e = Copy(intoMissingDir, src);
  EXPECT_EQ(e.text(), "error executing copy from " + src + " to " + intoMissingDir +
                          ", got No such file or directory");
  std::string folder = dir_.Mkdir("folder");
  e = Copy(folder, src);
  EXPECT_EQ(e.text(), "error executing copy from " + src + " to " + folder + ", got Is a directory");

  // The explicit length 3 keeps the NUL; without it the string would end after "a".
  std::string withNul = std::string("a\0b", 3);
  // rfind with position 0 tests for a prefix. The rest is not compared, because the path is
  // printed through c_str() and stops at its NUL.
  EXPECT_EQ(Copy(withNul, src).text().rfind("error creating destination name ", 0), 0u);
  EXPECT_EQ(Copy(dst, withNul).text().rfind("error creating source name ", 0), 0u);
}

// Gives some bytes, then fails.
class BrokenReader : public ReadCloser {
 public:
  Result<size_t> Read(void* buf, size_t n) override {
    // The first call delivers ten bytes and the second fails, so the target already holds data
    // when the error arrives.
    if (calls_++ > 0) return Error("read: input/output error");
    std::memset(buf, 'x', n < 10 ? n : 10);
    return n < 10 ? n : size_t{10};
  }
  Error Close() override { return Error(); }

 private:
  int calls_ = 0;
};

TEST_F(CopyTest, StreamsReplaceTheTargetAndLeaveNoPartialFile) {
  std::string dst = dir_.Write("s.txt", "old");
  BrokenReader broken;
  // The stream's error comes through without the target path in front. The old file is gone as
  // well, since it was replaced before the first read.
  EXPECT_EQ(WriteStream(dst, broken).text(), "read: input/output error");
  EXPECT_FALSE(std::filesystem::exists(dst));

  std::string victim = dir_.Write("victim", "keep me");
  // Works only because the failed stream above left the name free; symlink fails on an existing
  // path.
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
  EXPECT_TRUE(WriteStream(src, *self.value));
  EXPECT_EQ(slurp(src), "streamed");
}

}  // namespace
}  // namespace sorrelby::jobs
