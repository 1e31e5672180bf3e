// The configuration file: decoding, saving in one step, and the active lists.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "config/config.h"
#include "config/config_file.h"
#include "testing/config_env.h"

namespace sorrelby::config {
namespace {

namespace fs = std::filesystem;
using testenv::ReadAll;
using testenv::ScopedEnv;
using testenv::TempFolder;
using v1::DefinitionType;
using Labels = std::vector<std::string>;

// Each row names only three of the six lists, enough to show that key case, unknown keys and a
// mistyped neighbour do not disturb the lists that can be read.
TEST(ConfigFile, DecodesListsWhateverTheCaseOfKeys) {
  struct Case {
    const char* name;
    const char* text;
    Labels vocab, checklist, table;
  };
  const Case cases[] = {
      {"capitalised", "[Definitions]\nVocab = [\"opex\", \"agrkms\"]\nChecklist = [\"default\"]\n",
       {"opex", "agrkms"}, {"default"}, {}},
      {"lower case", "[definitions]\nvocab = [\"opex\"]\ntable = [\"t\"]\n", {"opex"}, {}, {"t"}},
      {"upper case", "[DEFINITIONS]\nVOCAB = [\"x\"]\nCheckList = [\"c\"]\n", {"x"}, {"c"}, {}},
      {"unknown keys ignored", "other = 1\n[Definitions]\nVocab = [\"v\"]\nColour = [\"red\"]\n",
       {"v"}, {}, {}},
      {"mistyped list is empty, others kept", "[Definitions]\nVocab = \"opex\"\nTable = [\"t\"]\n",
       {}, {}, {"t"}},
      {"non-ASCII labels and comments",
       "# Zähler。\n[Definitions]\nVocab = [\"Ärger\", \"中文。\"] # é\nTable = [\"\"\"\\\n  Äpfel\"\"\"]\n",
       {"Ärger", "中文。"}, {}, {"Äpfel"}},
      {"not TOML", "[Definitions\nVocab = [\"opex\"]\n", {}, {}, {}},
      {"no table", "Vocab = [\"opex\"]\n", {}, {}, {}},
      {"empty", "", {}, {}, {}},
  };
  for (const Case& c : cases) {
    // Adds the row's name to failure messages, as the loop runs many documents through the same
    // checks.
    SCOPED_TRACE(c.name);
    Config got = ConfigFromBytes(c.text);
    EXPECT_EQ(got.definitions.Vocab, c.vocab);
    EXPECT_EQ(got.definitions.Checklist, c.checklist);
    EXPECT_EQ(got.definitions.Table, c.table);
  }
}

TEST(ConfigFile, EncodesEveryListAndReadsBack) {
  Config c;
  // Quotes, backslashes and brackets all have a meaning in TOML, so this label comes back
  // unchanged only if the writer escapes it properly.
  c.definitions.Vocab = {"opex", "with \"quotes\" and \\ and [brackets]"};
  c.definitions.Mapping = {"loc-opex"};
  std::string text = ConfigToBytes(c);
  EXPECT_NE(text.find("[Definitions]\n"), std::string::npos);
  // Empty lists are written out as well, so a saved file shows each key that can be filled in.
  for (const char* empty : {"Output = []", "Import = []", "Table = []", "Checklist = []"}) {
    EXPECT_NE(text.find(empty), std::string::npos) << empty;
  }
  Config back = ConfigFromBytes(text);
  EXPECT_EQ(back.definitions.Vocab, c.definitions.Vocab);
  EXPECT_EQ(back.definitions.Mapping, c.definitions.Mapping);
  EXPECT_TRUE(back.definitions.Output.empty());
}

// One document mixes a good value, a negative one, a string where a number belongs and a zero, to
// show that each key is judged by itself.
TEST(ConfigFile, ArchiveLimitsKeepDefaultsForWhatIsNotSet) {
  const ArchiveLimits defaults;
  Config got = ConfigFromBytes(
      "[archives]\nmaxentrysize = 1000\nMaxExpansionRatio = -5\nMaxCacheSize = \"big\"\n"
      "RatioCheckAbove = 0\nlistdeletedfiles = true\n[Definitions]\nVocab = [\"v\"]\n");
  EXPECT_EQ(got.archives.MaxEntrySize, 1000);
  EXPECT_EQ(got.archives.MaxExpansionRatio, defaults.MaxExpansionRatio);
  EXPECT_EQ(got.archives.MaxCacheSize, defaults.MaxCacheSize);
  // Zero is a real setting that switches the limit off, so it must not be mistaken for a missing
  // key.
  EXPECT_EQ(got.archives.RatioCheckAbove, 0);
  EXPECT_TRUE(got.archives.ListDeletedFiles);
  EXPECT_EQ(got.definitions.Vocab, Labels{"v"});
  // Saved back as set; a configuration with the defaults writes no such table.
  EXPECT_EQ(ConfigFromBytes(ConfigToBytes(got)).archives, got.archives);
  EXPECT_EQ(ConfigToBytes(Config{}).find("Archives"), std::string::npos);
}

// The same rules as for the archive limits, with a folder added: its default survives an empty
// string as well as a missing key.
TEST(ConfigFile, VirusScanSettingsKeepDefaultsForWhatIsNotSet) {
  const VirusScanSettings defaults;
  Config got = ConfigFromBytes(
      "[virusscan]\ndatabase = \"/srv/sigs\"\nMaxFileSize = 5\nMaxRecursion = -1\n"
      "MaxScanTime = \"long\"\nMaxScanSize = 0\n");
  EXPECT_EQ(got.virusScan.Database, "/srv/sigs");
  EXPECT_EQ(got.virusScan.MaxFileSize, 5);
  EXPECT_EQ(got.virusScan.MaxRecursion, defaults.MaxRecursion);
  EXPECT_EQ(got.virusScan.MaxScanTime, defaults.MaxScanTime);
  EXPECT_EQ(got.virusScan.MaxScanSize, 0);
  EXPECT_EQ(ConfigFromBytes("[VirusScan]\nDatabase = \"\"\n").virusScan.Database, defaults.Database);
  // MaxScanSize is 0 here, so this also shows that a limit switched off is written and read back
  // as 0.
  EXPECT_EQ(ConfigFromBytes(ConfigToBytes(got)).virusScan, got.virusScan);
  EXPECT_EQ(ConfigToBytes(Config{}).find("VirusScan"), std::string::npos);
}

// Points the configuration at a folder inside a temporary one. The configuration is global to the
// process, so Setup runs before each test to drop what the test before it left in memory.
class ConfigHome : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to be set before Setup, which looks the folder up once and keeps the path. The "data"
    // folder itself is not created here.
    env.Set("SORRELBY_HOME", home.path() + "/data");
    ASSERT_FALSE(config::Setup());
  }
  ScopedEnv env;
  TempFolder home;
  std::string file() const { return home.path() + "/data/sorrelby.toml"; }
};

// The variable is read first and ends the search, so XDG_DATA_HOME is not consulted. Setup is
// called again because the new environment has no effect on paths already stored.
TEST_F(ConfigHome, SorrelbyHomeDecidesWhateverXdgSays) {
  env.Set("XDG_DATA_HOME", home.path() + "/xdg");
  ASSERT_FALSE(config::Setup());
  EXPECT_EQ(DataDir(), home.path() + "/data");
  EXPECT_EQ(ConfigPath(), file());
}

TEST_F(ConfigHome, MissingFolderIsCreatedByTheFirstChange) {
  // Setup only reads; the folder appears with the first save.
  EXPECT_FALSE(fs::exists(home.path() + "/data"));
  EXPECT_TRUE(ActiveLabels(v1::DEFINITION_TYPE_VOCAB).empty());
  EXPECT_TRUE(AddActive(v1::DEFINITION_TYPE_VOCAB, "opex"));
  ASSERT_TRUE(fs::exists(file()));
  // Decodes the file itself rather than asking ActiveLabels, which would answer from memory even
  // if nothing had been saved.
  EXPECT_EQ(ConfigFromBytes(ReadAll(file())).definitions.Vocab, Labels{"opex"});
}

TEST_F(ConfigHome, LoadsTheFileAtSetup) {
  home.Write("data/sorrelby.toml", "[definitions]\nchecklist = [\"default\"]\n");
  // The fixture's Setup ran before the file existed, so a second call is needed to load it.
  ASSERT_FALSE(config::Setup());
  EXPECT_EQ(ActiveLabels(v1::DEFINITION_TYPE_CHECKLIST), Labels{"default"});
  EXPECT_TRUE(ActiveLabels(v1::DEFINITION_TYPE_UNSPECIFIED).empty());
  // A number that no list belongs to gets the same empty answer as UNSPECIFIED, not an error.
  EXPECT_TRUE(ActiveLabels(static_cast<DefinitionType>(42)).empty());
}

// Text that does not parse gives the defaults and Setup still succeeds. The next save writes the
// whole file anew, so nothing of the broken text remains.
TEST_F(ConfigHome, InvalidFileIsEmptyAndReplacedByTheNextSave) {
  home.Write("data/sorrelby.toml", "this is [not toml");
  ASSERT_FALSE(config::Setup());
  EXPECT_TRUE(ActiveLabels(v1::DEFINITION_TYPE_VOCAB).empty());
  AddActive(v1::DEFINITION_TYPE_TABLE, "layout");
  Config saved = ConfigFromBytes(ReadAll(file()));
  EXPECT_EQ(saved.definitions.Table, Labels{"layout"});
}

TEST_F(ConfigHome, ActiveListsKeepOrderAndHoldEachLabelOnce) {
  EXPECT_TRUE(AddActive(v1::DEFINITION_TYPE_IMPORT, "a"));
  EXPECT_TRUE(AddActive(v1::DEFINITION_TYPE_IMPORT, "b"));
  EXPECT_FALSE(AddActive(v1::DEFINITION_TYPE_IMPORT, "a"));
  EXPECT_TRUE(AddActive(v1::DEFINITION_TYPE_IMPORT, "c"));
  // UNSPECIFIED has no list, so the label is refused rather than stored elsewhere.
  EXPECT_FALSE(AddActive(v1::DEFINITION_TYPE_UNSPECIFIED, "x"));
  EXPECT_TRUE(RemoveActive(v1::DEFINITION_TYPE_IMPORT, "b"));
  EXPECT_FALSE(RemoveActive(v1::DEFINITION_TYPE_IMPORT, "b"));
  EXPECT_EQ(ActiveLabels(v1::DEFINITION_TYPE_IMPORT), (Labels{"a", "c"}));
  EXPECT_EQ(ConfigFromBytes(ReadAll(file())).definitions.Import, (Labels{"a", "c"}));

  // The result tells whether anything was removed: dropping "a" from a, c gives true, and keeping
  // everything gives false.
  EXPECT_TRUE(RetainActive([](DefinitionType, const std::string& l) { return l != "a"; }));
  EXPECT_FALSE(RetainActive([](DefinitionType, const std::string&) { return true; }));
  EXPECT_EQ(ConfigFromBytes(ReadAll(file())).definitions.Import, Labels{"c"});
}

// A save replaces the file in one step: a reader holding the old file (here a second hard link
// to it) still sees it whole, and no temporary file is left behind.
TEST_F(ConfigHome, SaveReplacesTheFileInOneStep) {
  AddActive(v1::DEFINITION_TYPE_VOCAB, "first");
  std::string before = ReadAll(file());
  ::chmod(file().c_str(), 0640);
  std::string link = home.path() + "/old-config";
  ASSERT_EQ(::link(file().c_str(), link.c_str()), 0);

  AddActive(v1::DEFINITION_TYPE_VOCAB, "second");
  // Both names led to the same inode; writing in place would have changed what the link shows too.
  EXPECT_EQ(ReadAll(link), before);
  EXPECT_EQ(ConfigFromBytes(ReadAll(file())).definitions.Vocab, (Labels{"first", "second"}));
  struct stat st{};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // 0640 differs from the 0644 given to new files and from the 0600 that mkstemp uses, so it can
  // only come from the replaced file.
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the file keeps its permissions";
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(home.path() + "/data")) ++entries;
  // Only sorrelby.toml may be there; the hard link lies one folder up and is not counted.
  EXPECT_EQ(entries, 1);
}

TEST_F(ConfigHome, FailedSaveLeavesTheOldFileAndTheListChanged) {
  AddActive(v1::DEFINITION_TYPE_VOCAB, "first");
  std::string before = ReadAll(file());
  // The data folder path is now taken by a file, so nothing can be written below it.
  fs::rename(home.path() + "/data", home.path() + "/moved");
  home.Write("data", "not a folder");
  // True means that the list changed, not that it was saved; the failed save is only logged.
  EXPECT_TRUE(AddActive(v1::DEFINITION_TYPE_VOCAB, "second"));
  // An Error is true when it holds a failure, so this expects Save to report one.
  EXPECT_TRUE(Save());
  EXPECT_EQ(ActiveLabels(v1::DEFINITION_TYPE_VOCAB), (Labels{"first", "second"}));
  EXPECT_EQ(ReadAll(home.path() + "/moved/sorrelby.toml"), before);
}

TEST_F(ConfigHome, VirusScanSettingsAreSavedAndReadBack) {
  VirusScanSettings s;
  s.Database = home.path() + "/sigs";
  s.MaxScanTime = 500;
  ASSERT_FALSE(config::SetVirusScanSettings(s));
  // Setup throws away the settings in memory, so the comparison below can only succeed if they
  // went through the file.
  ASSERT_FALSE(config::Setup());
  EXPECT_EQ(config::GetVirusScanSettings(), s);
}

// Needs no fixture: the path is merely stored, without Setup and without the folder having to
// exist.
TEST(ConfigCache, HoldsTheCacheFolder) {
  SetCacheDir("/tmp/x/_cache");
  EXPECT_EQ(CacheDir(), "/tmp/x/_cache");
}

}  // namespace
}  // namespace sorrelby::config
