// Finding the data directory from SORRELBY_HOME, the XDG variables and the home folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/home.h"
#include "testing/config_env.h"

namespace sorrelby::config {
namespace {

namespace fs = std::filesystem;
using testenv::ScopedEnv;
using testenv::TempFolder;

// Every test starts from an environment with the location variables cleared and HOME set to a
// temporary folder, so the expected paths depend on what the test itself sets up.
class HomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.Unset("SORRELBY_HOME");
    env.Unset("XDG_DATA_HOME");
    env.Unset("XDG_DATA_DIRS");
    env.Unset("LOCALAPPDATA");
    env.Set("HOME", user.path());
  }
  std::string mkdir(const std::string& rel) {
    fs::create_directories(user / rel);
    return user / rel;
  }
  ScopedEnv env;
  TempFolder user;
};

// An override that is set but empty still counts: home() returns the empty string and does not
// fall back to the XDG or HOME lookup.
TEST_F(HomeTest, SorrelbyHomeWinsEvenWhenEmpty) {
  env.Set("XDG_DATA_HOME", user.path());
  env.Set("SORRELBY_HOME", "/somewhere/else");
  EXPECT_EQ(home(), "/somewhere/else");
  env.Set("SORRELBY_HOME", "");
  EXPECT_EQ(home(), "");
}

TEST_F(HomeTest, DataHomeFromXdgDataHome) {
  struct Case {
    const char* name;
    std::string xdg;
    std::string want;
  };
  env.Set("SORRELBY_TEST_DIR", user.path() + "/fromvar");
  const Case cases[] = {
      {"unset: the per-user data folder", "", user.path() + "/.local/share/sorrelby"},
      {"absolute", user.path() + "/xdg", user.path() + "/xdg/sorrelby"},
      {"relative is ignored", "relative/dir", user.path() + "/.local/share/sorrelby"},
      {"tilde is the home folder", "~/mydata", user.path() + "/mydata/sorrelby"},
      {"$NAME expanded", "$SORRELBY_TEST_DIR/a", user.path() + "/fromvar/a/sorrelby"},
      {"${NAME} expanded", "${SORRELBY_TEST_DIR}b", user.path() + "/fromvarb/sorrelby"},
      {"unset variable expands to nothing, leaving a relative path",
       "$SORRELBY_TEST_UNSET_VAR", user.path() + "/.local/share/sorrelby"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty xdg in the table stands for an unset variable, so the variable is removed here and
    // not set to an empty string.
    if (c.xdg.empty()) env.Unset("XDG_DATA_HOME");
    else env.Set("XDG_DATA_HOME", c.xdg);
    EXPECT_EQ(home(), c.want);
  }
}

TEST_F(HomeTest, SharedDataFolderOnlyWhenThePersonalOneIsMissing) {
  // Only shared2 gets a folder. The search has to pass over shared1, which does not exist, and go
  // on to the next entry.
  std::string shared = mkdir("shared2/sorrelby");
  env.Set("XDG_DATA_DIRS", user.path() + "/shared1:" + user.path() + "/shared2");
  EXPECT_EQ(home(), shared);
  // The separator of the other platform is understood as well.
  env.Set("XDG_DATA_DIRS", user.path() + "/shared1;~/shared2");
  // This value also writes the second folder with a tilde, so entries of the list must have it
  // expanded to the home folder.
  EXPECT_EQ(home(), shared);

  // XDG_DATA_DIRS still names the shared folder here. Creating the personal one is enough to
  // change the answer.
  std::string personal = mkdir(".local/share/sorrelby");
  EXPECT_EQ(home(), personal);
}

TEST_F(HomeTest, NoFolderAnywhereGivesThePersonalCandidate) {
  // With XDG_DATA_DIRS unset, the standard search path is /usr/local/share and /usr/share. A real
  // folder there would be a correct answer and not the one expected below.
  if (fs::exists("/usr/local/share/sorrelby") || fs::exists("/usr/share/sorrelby")) {
    GTEST_SKIP() << "a shared sorrelby folder exists on this machine";
  }
  EXPECT_EQ(home(), user.path() + "/.local/share/sorrelby");
  // Empty entries are looked up like others (relative "sorrelby") and normally not found.
  env.Set("XDG_DATA_DIRS", user.path() + "/a::" + user.path() + "/b");
  EXPECT_EQ(home(), user.path() + "/.local/share/sorrelby");
  EXPECT_FALSE(fs::exists(user.path() + "/.local/share/sorrelby")) << "home() creates nothing";
}

TEST(ExpandEnv, ReplacesReferences) {
  ScopedEnv env;
  env.Set("SB_A", "alpha");
  env.Unset("SB_UNSET");
  struct Case {
    const char* in;
    const char* want;
  };
  // A dollar sign with no name after it stays, as in "a$/b". An unclosed "${SB_A" loses only its
  // opening and leaves the name as text, and "$$" vanishes.
  const Case cases[] = {
      {"plain", "plain"},        {"$SB_A/x", "alpha/x"},   {"${SB_A}x", "alphax"},
      {"$SB_UNSET/x", "/x"},     {"a$", "a$"},              {"a$/b", "a$/b"},
      {"${}x", "x"},             {"${SB_A", "SB_A"},        {"$$", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandEnv(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace sorrelby::config
