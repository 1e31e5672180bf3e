// The disk walk reads ahead on a thread of its own: the visitor must still see exactly the
// depth-first, name-ordered walk, skip what it skips, and end it when it says so.
#include "store/disk_walk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace sorrelby {
namespace {

namespace fs = std::filesystem;

class DiskWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = (fs::path(::testing::TempDir()) /
             ("disk_walk_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                .string();
    fs::remove_all(root_);
    // Many times the reader's chunk of entries, so that reading runs well ahead.
    files("a", 600);
    files("b/c", 300);
    files("b", 1);
    files("skipme", 700);
    files("skipme/sub", 10);
    files("z", 1);
    std::ofstream(root_ + "/e.txt") << "e";
  }
  void TearDown() override { fs::remove_all(root_); }

  void files(const std::string& rel, int n) {
    fs::create_directories(root_ + "/" + rel);
    for (int i = 0; i < n; ++i) std::ofstream(root_ + "/" + rel + "/f" + std::to_string(i));
  }

  // The walk as one thread would make it, leaving out what lies below `skip`.
  void expected(const std::string& dir, const std::string& skip, std::vector<std::string>& out) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      std::string p = dir + "/" + n;
      out.push_back(p);
      if (fs::is_directory(p) && p != skip) expected(p, skip, out);
    }
  }

  std::string root_;
};

TEST_F(DiskWalkTest, ShowsTheWalkOfOneThreadAndSkipsWhatTheVisitorSkips) {
  const std::string skip = root_ + "/skipme";
  std::vector<std::string> want = {root_};
  expected(root_, skip, want);
  std::vector<std::string> got;
  Error err = WalkDisk(root_, [&](const std::string& p, const FileInformation* info,
                                  const Error& e) -> Error {
    if (e) return e;
    got.push_back(p);
    EXPECT_EQ(info->isDir, fs::is_directory(p)) << p;
    return p == skip ? Error::SkipDir() : Error();
  });
  EXPECT_FALSE(err) << err.text();
  EXPECT_EQ(got, want);
}

TEST_F(DiskWalkTest, TheVisitorEndsTheWalkWithAnErrorOrByThrowing) {
  int seen = 0;
  Error err = WalkDisk(root_, [&](const std::string&, const FileInformation*, const Error&) {
    return ++seen == 1000 ? Error("enough") : Error();
  });
  EXPECT_EQ(err.text(), "enough");
  EXPECT_EQ(seen, 1000);

  seen = 0;
  EXPECT_THROW(WalkDisk(root_,
                        [&](const std::string&, const FileInformation*, const Error&) -> Error {
                          if (++seen == 500) throw std::runtime_error("visitor failed");
                          return Error();
                        }),
               std::runtime_error);
  EXPECT_EQ(seen, 500);
}

}  // namespace
}  // namespace sorrelby
