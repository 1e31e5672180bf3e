// Files inside a bag are opened without following links, also when one was swapped in after
// the bag was listed.
#include "verify/bag_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/read_closers.h"
#include "testing/server_process.h"

namespace sorrelby::jobs {
namespace {

// Each case names a path in the bag and the refusal expected for it; an empty error means that the
// file must open and read "inside".
TEST(BagOpenTest, OnlyRegularFilesReachedWithoutLinks) {
  testing::TempDir dir;
  std::string secret = dir.Write("secret.txt", "outside");
  std::string bag = dir.Mkdir("bag");
  dir.Write("bag/data/a.txt", "inside");
  // This link leads out of the bag; following it would read "outside".
  ASSERT_EQ(::symlink(secret.c_str(), (bag + "/data/swapped.txt").c_str()), 0);
  // This one leads to a folder inside the bag and is refused all the same: where a link points
  // makes no difference.
  ASSERT_EQ(::symlink((dir.path() + "/bag/data").c_str(), (bag + "/linked").c_str()), 0);
  // Without a writer, a blocking open would hang here.
  ASSERT_EQ(::mkfifo((bag + "/data/pipe").c_str(), 0600), 0);
  int fd = ::open(bag.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  struct Case {
    std::string rel, error;
  } cases[] = {
      {"data/a.txt", ""},
      {"data/swapped.txt", kLinkNotFollowed},
      {"linked/a.txt", kLinkNotFollowed},
      {"data/pipe", "not a regular file"},
      {"data", "not a regular file"},
      {"data/none.txt", "no such file or directory"},
  };
  for (const Case& c : cases) {
    Result<ReadCloserPtr> in = OpenInBag(fd, c.rel);
    if (c.error.empty()) {
      ASSERT_TRUE(in) << in.err.text();
      Result<std::string> text = ReadAll(*in.value);
      EXPECT_EQ(text.value, "inside");
    } else {
      ASSERT_FALSE(in) << c.rel;
      // Only part of the text has to match, so the error may say more around it.
      EXPECT_NE(in.err.text().find(c.error), std::string::npos) << c.rel << ": " << in.err.text();
    }
  }
  ::close(fd);
}

}  // namespace
}  // namespace sorrelby::jobs
