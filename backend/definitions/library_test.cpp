// The library over a temporary data directory: sets, overrides, reading, writing, activation.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "config/config.h"
#include "config/config_file.h"
#include "definitions/library.h"
#include "store/graph_edits.h"
#include "testing/config_env.h"
#include "testing/empty_store.h"

namespace sorrelby::definitions {
namespace {

namespace fs = std::filesystem;
using testenv::ReadAll;
using testenv::ScopedEnv;
using testenv::TempFolder;
using Labels = std::vector<std::string>;

// Just the schema record and the output root: what activation touches.
class SchemaStore final : public testsupport::EmptyStore {
 public:
  // Three records cover the ids used here: activation puts schema trees in record 0 and top-level
  // trees in record 2.
  SchemaStore() : records_(3) {}
  Record Get(int32_t id) override {
    std::lock_guard lock(mu_);
    return id >= 0 && id < 3 ? records_[id] : Record{};
  }
  bool Mutate(int32_t id, const std::function<void(Record&)>& fn) override {
    std::lock_guard lock(mu_);
    if (id < 0 || id >= 3) return false;
    // fn runs with the mutex held and std::mutex is not recursive, so fn must not call back into
    // this store.
    fn(records_[id]);
    return true;
  }
  int32_t Size() override { return 3; }

 private:
  // Guards records_. Get returns a copy made under the lock, so callers can inspect it while
  // others mutate.
  std::mutex mu_;
  std::vector<Record> records_;
};

// Top-level "namespace:name" keys of a record's metadata.
Labels topKeys(const Record& r) {
  Labels out;
  for (const Meta& m : r.metadata) out.push_back(std::string(m.Namespace()) + ":" + std::string(m.Name()));
  return out;
}

// Each test has its own folder and store, but the library's sets are process-wide, so SetUp
// restarts to replace what the test before left behind.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the restart, so that the configuration is read from this test's folder.
    env.Set("SORRELBY_HOME", data.path());
    restart();
  }
  // What a start of the server does: configuration, then the library.
  void restart() {
    // The configuration goes first because the library takes its data directory from it and prunes
    // its active lists. An Error is true when it holds a failure, so ASSERT_FALSE means success.
    ASSERT_FALSE(config::Setup());
    ASSERT_FALSE(definitions::Setup(config::DataDir()));
  }
  std::string user(const std::string& kind, const std::string& file, const std::string& text) {
    return data.Write("definitions/" + kind + "/" + file, text);
  }
  std::vector<std::string> dataEntries() {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(data.path())) {
      out.push_back(fs::relative(e.path(), data.path()).string());
    }
    // Directory iteration has no fixed order, so the paths are sorted to make comparisons stable.
    std::sort(out.begin(), out.end());
    return out;
  }

  ScopedEnv env;
  TempFolder data;
  SchemaStore store;
};

TEST_F(LibraryTest, EmptyDataDirectoryOffersTheBuiltInDefinitions) {
  EXPECT_EQ(AvailableDefinitions(v1::DEFINITION_TYPE_CHECKLIST), Labels{"default"});
  EXPECT_EQ(AvailableDefinitions(v1::DEFINITION_TYPE_VOCAB), (Labels{"agrkms", "bag-info", "opex"}));
  EXPECT_EQ(AvailableDefinitions(v1::DEFINITION_TYPE_IMPORT), Labels{"loc"});
  EXPECT_EQ(AvailableDefinitions(v1::DEFINITION_TYPE_MAPPING), Labels{"loc-opex"});
  EXPECT_EQ(AvailableDefinitions(v1::DEFINITION_TYPE_OUTPUT),
            (Labels{"bagit-baginfo", "bagit-declaration", "bagit-manifest",
                    "preservica_dublic_core", "preservica_mods"}));
  EXPECT_TRUE(AvailableDefinitions(v1::DEFINITION_TYPE_TABLE).empty());
  // UNSPECIFIED is folded onto the table set, which is empty here.
  EXPECT_TRUE(AvailableDefinitions(v1::DEFINITION_TYPE_UNSPECIFIED).empty());
  // "example.toml" is left out when the sets are filled, so the lookup fails before any path is
  // opened.
  EXPECT_EQ(ReadDefinition(v1::DEFINITION_TYPE_TABLE, "example").err.text(), "no definition found");
  // Listing a user folder that does not exist must not create it; folders are made on the first
  // write.
  EXPECT_TRUE(dataEntries().empty()) << "starting creates nothing";
}

// Six files add just two labels, B and notes: opex replaces a built-in entry, and the other three
// are left out.
TEST_F(LibraryTest, UserFilesOverrideBuiltInOnesUntilRemoved) {
  std::string mine = user("vocab", "opex.toml", "namespace = \"mine\"\nname = \"opex\"\n");
  user("vocab", "example.toml", "name = \"never\"\n");
  // Listing does not look at the extension, so this file yields the label notes.
  user("vocab", "notes.txt", "not a definition");
  user("vocab", "B.toml", "name = \"B\"\n");
  // The only dot is the first character, so cutting from it leaves an empty label, which is
  // refused; the same happens to ".toml" below.
  user("vocab", ".sorrelby-tmp-Ab12cd", "left by a crash during a write");
  user("vocab", ".toml", "no label");
  restart();
  // Sorted by byte value: capitals first.
  EXPECT_EQ(AvailableDefinitions(v1::DEFINITION_TYPE_VOCAB),
            (Labels{"B", "agrkms", "bag-info", "notes", "opex"}));
  EXPECT_EQ(ReadDefinition(v1::DEFINITION_TYPE_VOCAB, "opex").value, ReadAll(mine));
  // The label is listed, but reading looks for "notes.toml", which does not exist.
  Result<std::string> notes = ReadDefinition(v1::DEFINITION_TYPE_VOCAB, "notes");
  EXPECT_TRUE(notes.err);
  EXPECT_NE(notes.err.text().find("notes.toml: No such file or directory"), std::string::npos)
      << notes.err.text();

  fs::remove(mine);
  // The local flag stays set until the sets are rebuilt, so the built-in text returns after a
  // restart and not on removal alone.
  restart();
  EXPECT_NE(ReadDefinition(v1::DEFINITION_TYPE_VOCAB, "opex").value.find("\"OPEX\""),
            std::string::npos);
}

// The stale labels stand first, in the middle, last and alone in their lists, so both the order of
// the survivors and a list that becomes empty are checked.
TEST_F(LibraryTest, StaleActiveLabelsAreDroppedAtStartAndSaved) {
  data.Write("sorrelby.toml",
             "[Definitions]\nChecklist = [\"gone\", \"default\", \"gone2\"]\n"
             "Vocab = [\"opex\", \"old\", \"agrkms\"]\nTable = [\"layout\"]\n");
  restart();
  EXPECT_EQ(config::ActiveLabels(v1::DEFINITION_TYPE_CHECKLIST), Labels{"default"});
  EXPECT_EQ(config::ActiveLabels(v1::DEFINITION_TYPE_VOCAB), (Labels{"opex", "agrkms"}));
  EXPECT_TRUE(config::ActiveLabels(v1::DEFINITION_TYPE_TABLE).empty());
  // The file is parsed afresh, so this covers what went to disk and not just the lists in memory.
  config::Config saved = config::ConfigFromBytes(ReadAll(data / "sorrelby.toml"));
  EXPECT_EQ(saved.definitions.Vocab, (Labels{"opex", "agrkms"}));
}

TEST_F(LibraryTest, VocabularyActivationAddsTreesOnceAndDeactivationDropsThem) {
  ASSERT_FALSE(Activate(v1::DEFINITION_TYPE_VOCAB, "opex", store));
  // The label is already active, so this call returns before merging and record 0 ends up with one
  // opex tree.
  ASSERT_FALSE(Activate(v1::DEFINITION_TYPE_VOCAB, "opex", store));
  ASSERT_FALSE(Activate(v1::DEFINITION_TYPE_VOCAB, "bag-info", store));
  EXPECT_EQ(topKeys(store.Get(0)), Labels{"OPEX:opex"});
  EXPECT_EQ(topKeys(store.Get(2)), Labels{"bagit:bagit"}) << "top-level goes to the output root";
  EXPECT_EQ(ListDefinitions(true, v1::DEFINITION_TYPE_VOCAB), (Labels{"opex", "bag-info"}));
  EXPECT_EQ(config::ConfigFromBytes(ReadAll(data / "sorrelby.toml")).definitions.Vocab,
            (Labels{"opex", "bag-info"}));

  EXPECT_EQ(ActiveVocabularySchemas().size(), 2u);
  // A store with no trees, loaded from the active list alone, must end up with the same keys as
  // the store built by the activations.
  SchemaStore fresh;
  LoadActiveVocabularies(fresh);
  EXPECT_EQ(topKeys(fresh.Get(0)), Labels{"OPEX:opex"});
  EXPECT_EQ(topKeys(fresh.Get(2)), Labels{"bagit:bagit"});

  ASSERT_FALSE(Deactivate(v1::DEFINITION_TYPE_VOCAB, "opex", store));
  EXPECT_TRUE(topKeys(store.Get(0)).empty());
  EXPECT_EQ(ListDefinitions(true, v1::DEFINITION_TYPE_VOCAB), Labels{"bag-info"});
  // Trees go even when the label was not active.
  AddSchema(store, false, ReadVocab("agrkms").value.Schemas());
  ASSERT_FALSE(Deactivate(v1::DEFINITION_TYPE_VOCAB, "agrkms", store));
  EXPECT_TRUE(topKeys(store.Get(0)).empty());
}

TEST_F(LibraryTest, ActivationOfOtherKinds) {
  // The label joins the active list before its text is read, so the error comes back while the
  // label stays listed.
  Error missing = Activate(v1::DEFINITION_TYPE_VOCAB, "nothing", store);
  EXPECT_EQ(missing.text(), "no definition found");
  EXPECT_EQ(ListDefinitions(true, v1::DEFINITION_TYPE_VOCAB), Labels{"nothing"});

  // OUTPUT has no active list, so a valid label succeeds without any effect.
  EXPECT_FALSE(Activate(v1::DEFINITION_TYPE_OUTPUT, "bagit-manifest", store));
  EXPECT_TRUE(ListDefinitions(true, v1::DEFINITION_TYPE_OUTPUT).empty());
  EXPECT_FALSE(Activate(v1::DEFINITION_TYPE_UNSPECIFIED, "x", store));
  EXPECT_TRUE(ListDefinitions(true, v1::DEFINITION_TYPE_UNSPECIFIED).empty());

  // Not looked up in the set: it is dropped at the next start.
  EXPECT_FALSE(Activate(v1::DEFINITION_TYPE_IMPORT, "later", store));
  EXPECT_FALSE(Activate(v1::DEFINITION_TYPE_IMPORT, "loc", store));
  EXPECT_EQ(ListDefinitions(true, v1::DEFINITION_TYPE_IMPORT), (Labels{"later", "loc"}));
  EXPECT_FALSE(Deactivate(v1::DEFINITION_TYPE_IMPORT, "later", store));
  EXPECT_EQ(ListDefinitions(true, v1::DEFINITION_TYPE_IMPORT), Labels{"loc"});
  // Of these kinds just VOCAB touches the store, and its one activation here failed before
  // merging.
  EXPECT_TRUE(topKeys(store.Get(0)).empty());
}

TEST_F(LibraryTest, PutDefinitionWritesActivatesAndOverwrites) {
  v1::PutDefinitionRequest req;
  req.set_definition(v1::DEFINITION_TYPE_TABLE);
  // A space is allowed in a label and goes into the file name unchanged.
  req.set_label("my layout");
  req.mutable_scope()->set_graph(v1::GRAPH_TYPE_OUTPUT);
  req.add_fields()->add_entries()->set_name("title");
  ASSERT_FALSE(PutDefinition(req, store));
  EXPECT_TRUE(fs::exists(data / "definitions/table/my layout.toml"));
  EXPECT_EQ(ListDefinitions(false, v1::DEFINITION_TYPE_TABLE), Labels{"my layout"});
  EXPECT_EQ(ListDefinitions(true, v1::DEFINITION_TYPE_TABLE), Labels{"my layout"});
  // The answer is decoded from the file just written, so encoding and decoding are checked
  // together.
  v1::GetDefinitionResponse got = GetDefinition(v1::DEFINITION_TYPE_TABLE, "my layout");
  EXPECT_EQ(got.scope().graph(), v1::GRAPH_TYPE_OUTPUT);
  ASSERT_EQ(got.fields_size(), 1);
  EXPECT_EQ(got.fields(0).entries(0).name(), "title");

  // Leaving the scope out the second time shows that the new text replaces the old file and is not
  // merged with it.
  req.clear_scope();
  req.mutable_fields(0)->mutable_entries(0)->set_name("date");
  ASSERT_FALSE(PutDefinition(req, store));
  got = GetDefinition(v1::DEFINITION_TYPE_TABLE, "my layout");
  EXPECT_FALSE(got.has_scope());
  EXPECT_EQ(got.fields(0).entries(0).name(), "date");
  EXPECT_EQ(ListDefinitions(true, v1::DEFINITION_TYPE_TABLE), Labels{"my layout"});
  EXPECT_EQ(ReadTable("my layout").value.Fields.size(), 1u);

  // The sets are rebuilt from the folder and the active list is loaded again, so both must have
  // reached the disk.
  restart();
  EXPECT_EQ(ListDefinitions(false, v1::DEFINITION_TYPE_TABLE), Labels{"my layout"});
  EXPECT_EQ(ListDefinitions(true, v1::DEFINITION_TYPE_TABLE), Labels{"my layout"});
}

TEST_F(LibraryTest, GetDefinitionOfEachKind) {
  v1::GetDefinitionResponse def = GetDefinition(v1::DEFINITION_TYPE_CHECKLIST, "default");
  EXPECT_EQ(def.checklist_size(), 4);
  // The text can be read, but a vocabulary has no form in this response, so it serialises to zero
  // bytes.
  EXPECT_EQ(GetDefinition(v1::DEFINITION_TYPE_VOCAB, "opex").ByteSizeLong(), 0u);
  EXPECT_EQ(GetDefinition(v1::DEFINITION_TYPE_CHECKLIST, "missing").ByteSizeLong(), 0u);
  // The unclosed bracket is invalid TOML; decoding gives an empty checklist and no error, so the
  // response is empty.
  user("checklist", "broken.toml", "[[steps]\n");
  restart();
  EXPECT_EQ(GetDefinition(v1::DEFINITION_TYPE_CHECKLIST, "broken").ByteSizeLong(), 0u);

  EXPECT_EQ(ReadImport("loc").value.Type, "json");
  EXPECT_EQ(ReadMapping("loc-opex").value.Pairs().size(), 2u);
  EXPECT_EQ(ReadChecklist("default").value.Steps.size(), 4u);
  EXPECT_NE(ReadOutput("bagit-manifest").value.text.find("manifest-sha512.txt"), std::string::npos);
  EXPECT_EQ(ReadOutput("nope").err.text(), "no definition found");
  EXPECT_TRUE(ReadVocab("bag-info").value.TopLevel);
}

TEST_F(LibraryTest, HostileLabelsAreRefusedBeforeAnythingIsCreated) {
  // The last label is built with its length, because a plain C string would stop at the NUL and
  // give the valid label "a".
  const std::string labels[] = {"", ".", "..", "a/b", "../escape", "/abs", "a\\b",
                                std::string("a\0b", 3)};
  for (const std::string& label : labels) {
    SCOPED_TRACE(label);
    Error w = WriteDefinition(v1::DEFINITION_TYPE_TABLE, label, "x = 1\n");
    ASSERT_TRUE(w);
    // rfind with start 0 can match at the front only, so a result of 0 means the text has this
    // prefix.
    EXPECT_EQ(w.text().rfind("invalid definition label", 0), 0u) << w.text();
    v1::PutDefinitionRequest req;
    req.set_definition(v1::DEFINITION_TYPE_TABLE);
    req.set_label(label);
    EXPECT_TRUE(PutDefinition(req, store));
    // OUTPUT would succeed for any accepted label, so its failure shows that the label is checked
    // before the kind.
    for (auto kind : {v1::DEFINITION_TYPE_VOCAB, v1::DEFINITION_TYPE_TABLE,
                      v1::DEFINITION_TYPE_OUTPUT}) {
      EXPECT_TRUE(Activate(kind, label, store));
      EXPECT_TRUE(Deactivate(kind, label, store));
    }
    // Reading has no label check of its own; these labels fail because no set contains them.
    EXPECT_TRUE(ReadDefinition(v1::DEFINITION_TYPE_TABLE, label).err);
  }
  // Not even the kind's folder may appear, as the label is refused before create_directories runs.
  EXPECT_TRUE(dataEntries().empty());
  EXPECT_FALSE(fs::exists(data.path() + "/../escape.toml"));
  EXPECT_TRUE(AvailableDefinitions(v1::DEFINITION_TYPE_TABLE).empty());
}

TEST_F(LibraryTest, LongestLabelThatFitsTheFolderCanBeWritten) {
  std::string label(250, 'x');  // with ".toml", the longest name a folder entry may have
  // 250 bytes and the 5 of ".toml" make 255, the usual limit for a name. The temporary name used
  // during the write must not grow with the label, or this would fail.
  ASSERT_FALSE(WriteDefinition(v1::DEFINITION_TYPE_TABLE, label, "x = 1\n"));
  EXPECT_EQ(AvailableDefinitions(v1::DEFINITION_TYPE_TABLE), Labels{label});
  // One more byte makes 256, so the write must fail.
  EXPECT_TRUE(WriteDefinition(v1::DEFINITION_TYPE_TABLE, label + "y", "x = 1\n"));
}

TEST_F(LibraryTest, WriteFailureIsReportedAndNothingIsEntered) {
  // The table folder's place is taken by a file.
  data.Write("definitions/table", "in the way");
  v1::PutDefinitionRequest req;
  req.set_definition(v1::DEFINITION_TYPE_TABLE);
  req.set_label("layout");
  // create_directories cannot make a folder where a file stands, so the call ends before the label
  // is entered or activated.
  Error err = PutDefinition(req, store);
  ASSERT_TRUE(err);
  EXPECT_NE(err.text().find("definitions/table"), std::string::npos) << err.text();
  EXPECT_TRUE(AvailableDefinitions(v1::DEFINITION_TYPE_TABLE).empty());
  EXPECT_TRUE(ListDefinitions(true, v1::DEFINITION_TYPE_TABLE).empty());
}

}  // namespace
}  // namespace sorrelby::definitions
