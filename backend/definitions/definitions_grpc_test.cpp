// The definition handlers as a client sees them, against the real server with a fresh data
// directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/server_process.h"

namespace sorrelby {
namespace {

namespace fs = std::filesystem;
using testing::ServerProcess;
using testing::TempDir;
using Labels = std::vector<std::string>;

// The ASSERT macros of GoogleTest need a function returning void, so a failed start is only
// recorded here. Callers must check the pointer themselves before using it.
std::unique_ptr<ServerProcess> mustStart(const ServerProcess::Options& o = {}) {
  std::string err;
  auto sp = ServerProcess::Start(o, &err);
  EXPECT_NE(sp, nullptr) << err;
  return sp;
}

Labels list(ServerProcess& sp, v1::DefinitionType kind, bool active) {
  grpc::ClientContext ctx;
  v1::ListDefinitionsRequest req;
  req.set_definition(kind);
  // The active field is left unset for a full listing and is not sent as false.
  if (active) req.set_active(true);
  v1::ListDefinitionsResponse resp;
  EXPECT_TRUE(sp.stub().ListDefinitions(&ctx, req, &resp).ok());
  return Labels(resp.labels().begin(), resp.labels().end());
}

// Hands the status back unchecked, because some tests expect the call to fail. With `on` false it
// sends the deactivation request instead.
grpc::Status activate(ServerProcess& sp, v1::DefinitionType kind, const std::string& label,
                      bool on = true) {
  grpc::ClientContext ctx;
  if (on) {
    v1::ActivateDefinitionRequest req;
    req.set_definition(kind);
    req.set_label(label);
    v1::ActivateDefinitionResponse resp;
    return sp.stub().ActivateDefinition(&ctx, req, &resp);
  }
  v1::DeactivateDefinitionRequest req;
  req.set_definition(kind);
  req.set_label(label);
  v1::DeactivateDefinitionResponse resp;
  return sp.stub().DeactivateDefinition(&ctx, req, &resp);
}

// Top-level "namespace:name" keys of a record's metadata.
Labels topKeys(ServerProcess& sp, int32_t id) {
  grpc::ClientContext ctx;
  v1::GetRecordRequest req;
  req.set_id(id);
  v1::GetRecordResponse rec;
  // A failed call is recorded and the function goes on with an empty record, so the caller's own
  // checks then run on an empty list.
  EXPECT_TRUE(sp.stub().GetRecord(&ctx, req, &rec).ok());
  Labels out;
  for (const auto& m : rec.metadata()) out.push_back(m.field().namespace_() + ":" + m.field().name());
  return out;
}

bool has(const Labels& l, const std::string& s) {
  return std::find(l.begin(), l.end(), s) != l.end();
}

// Expects an OK status even for an unknown label, which the server answers with an empty message.
v1::GetDefinitionResponse get(ServerProcess& sp, v1::DefinitionType kind,
                              const std::string& label) {
  grpc::ClientContext ctx;
  v1::GetDefinitionRequest req;
  req.set_definition(kind);
  req.set_label(label);
  v1::GetDefinitionResponse resp;
  EXPECT_TRUE(sp.stub().GetDefinition(&ctx, req, &resp).ok());
  return resp;
}

// Saving runs as a job. The call itself succeeds even when the definition is refused, so the
// outcome has to be read from the final job status returned here.
v1::GetStatusResponse put(ServerProcess& sp, const v1::PutDefinitionRequest& req) {
  grpc::ClientContext ctx;
  v1::PutDefinitionResponse resp;
  EXPECT_TRUE(sp.stub().PutDefinition(&ctx, req, &resp).ok());
  return sp.WaitJob(resp.status());
}

TEST(DefinitionService, FreshDataDirectory) {
  auto sp = mustStart();
  ASSERT_TRUE(sp);
  grpc::ClientContext ctx;
  v1::AboutResponse about;
  ASSERT_TRUE(sp->stub().About(&ctx, {}, &about).ok());
  EXPECT_EQ(about.config(), sp->homeDir());

  // The built-in example files, which do exist for vocabularies, tables and checklists, are not
  // offered in these lists. That is why the table list is empty.
  EXPECT_EQ(list(*sp, v1::DEFINITION_TYPE_VOCAB, false), (Labels{"agrkms", "bag-info", "opex"}));
  EXPECT_EQ(list(*sp, v1::DEFINITION_TYPE_OUTPUT, false),
            (Labels{"bagit-baginfo", "bagit-declaration", "bagit-manifest",
                    "preservica_dublic_core", "preservica_mods"}));
  EXPECT_EQ(list(*sp, v1::DEFINITION_TYPE_IMPORT, false), Labels{"loc"});
  EXPECT_TRUE(list(*sp, v1::DEFINITION_TYPE_TABLE, false).empty());
  EXPECT_EQ(list(*sp, v1::DEFINITION_TYPE_CHECKLIST, false), Labels{"default"});
  EXPECT_EQ(list(*sp, v1::DEFINITION_TYPE_MAPPING, false), Labels{"loc-opex"});
  // Eight enum numbers are tried and only six kinds are named above, so the call must also succeed
  // with an empty list for the remaining numbers.
  for (int k = 0; k <= 7; ++k) {
    EXPECT_TRUE(list(*sp, static_cast<v1::DefinitionType>(k), true).empty()) << k;
  }

  v1::GetDefinitionResponse checklist = get(*sp, v1::DEFINITION_TYPE_CHECKLIST, "default");
  ASSERT_EQ(checklist.checklist_size(), 4);
  EXPECT_EQ(checklist.checklist(3).label(), "Commit");
  EXPECT_EQ(checklist.checklist(3).job().job(), v1::JOB_TYPE_COMMIT);
  // A size of zero means that no field at all is set in the answer.
  EXPECT_EQ(get(*sp, v1::DEFINITION_TYPE_CHECKLIST, "nope").ByteSizeLong(), 0u);
}

TEST(DefinitionService, VocabularyActivationChangesSchemaAndOutputRoot) {
  auto sp = mustStart();
  ASSERT_TRUE(sp);
  ASSERT_TRUE(activate(*sp, v1::DEFINITION_TYPE_VOCAB, "opex").ok());
  // The second activation of the same label is deliberate: it must succeed, and the count below
  // checks that the schema still holds the tree once.
  ASSERT_TRUE(activate(*sp, v1::DEFINITION_TYPE_VOCAB, "opex").ok());
  ASSERT_TRUE(activate(*sp, v1::DEFINITION_TYPE_VOCAB, "bag-info").ok());
  Labels schema = topKeys(*sp, 0);
  EXPECT_EQ(std::count(schema.begin(), schema.end(), "OPEX:opex"), 1);
  // The bag-info vocabulary is marked TopLevel, so its tree appears on record 2 and not in the
  // schema on record 0, where opex goes.
  EXPECT_FALSE(has(schema, "bagit:bagit"));
  EXPECT_TRUE(has(topKeys(*sp, 2), "bagit:bagit"));
  // Active labels come back in the order of activation. Sorted by name, bag-info would be first.
  EXPECT_EQ(list(*sp, v1::DEFINITION_TYPE_VOCAB, true), (Labels{"opex", "bag-info"}));
  // Activation is written to the settings file, the same file from which the next test has the
  // server load its active vocabularies.
  EXPECT_TRUE(fs::exists(sp->homeDir() + "/sorrelby.toml"));

  ASSERT_TRUE(activate(*sp, v1::DEFINITION_TYPE_VOCAB, "bag-info", false).ok());
  EXPECT_FALSE(has(topKeys(*sp, 2), "bagit:bagit"));
  // Deactivating one vocabulary must leave the trees of the others in place.
  EXPECT_TRUE(has(topKeys(*sp, 0), "OPEX:opex"));
  EXPECT_EQ(list(*sp, v1::DEFINITION_TYPE_VOCAB, true), Labels{"opex"});

  grpc::Status missing = activate(*sp, v1::DEFINITION_TYPE_VOCAB, "missing");
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.error_message(), "no definition found");
  // Activating an output definition is accepted but has no lasting effect: the active list for
  // that kind stays empty.
  EXPECT_TRUE(activate(*sp, v1::DEFINITION_TYPE_OUTPUT, "bagit-manifest").ok());
  EXPECT_TRUE(list(*sp, v1::DEFINITION_TYPE_OUTPUT, true).empty());
}

TEST(DefinitionService, ActiveVocabulariesAreLoadedAtStart) {
  TempDir home;
  // The label "gone" names no definition. It must not stop the server from starting, and it is
  // left out of the active list below.
  home.Write("sorrelby.toml", "[Definitions]\nVocab = [\"agrkms\", \"bag-info\", \"gone\"]\n");
  auto sp = mustStart({{}, {{"SORRELBY_HOME", home.path()}}, true});
  ASSERT_TRUE(sp);
  EXPECT_EQ(list(*sp, v1::DEFINITION_TYPE_VOCAB, true), (Labels{"agrkms", "bag-info"}));
  EXPECT_TRUE(has(topKeys(*sp, 0), "AGRkMS:AGRkMS"));
  EXPECT_TRUE(has(topKeys(*sp, 2), "bagit:bagit"));
}

TEST(DefinitionService, PutAndGetATable) {
  auto sp = mustStart();
  ASSERT_TRUE(sp);
  v1::PutDefinitionRequest req;
  req.set_definition(v1::DEFINITION_TYPE_TABLE);
  req.set_label("photos");
  req.mutable_scope()->set_graph(v1::GRAPH_TYPE_INPUT);
  req.mutable_scope()->add_typs(v1::RECORD_TYPE_FILE);
  req.mutable_scope()->set_query("Extension=jpg");
  auto* e = req.add_fields()->add_entries();
  e->set_namespace_("OPEX");
  e->set_name("Title");
  // The second column has no namespace, so that the last check can show it stays unset after the
  // trip through the file.
  req.add_fields()->add_entries()->set_name("size");
  EXPECT_EQ(put(*sp, req).status(), v1::STATUS_TYPE_DONE);

  EXPECT_EQ(list(*sp, v1::DEFINITION_TYPE_TABLE, false), Labels{"photos"});
  // A saved table is active at once, with no activation call in between.
  EXPECT_EQ(list(*sp, v1::DEFINITION_TYPE_TABLE, true), Labels{"photos"});
  EXPECT_TRUE(fs::exists(sp->homeDir() + "/definitions/table/photos.toml"));
  v1::GetDefinitionResponse got = get(*sp, v1::DEFINITION_TYPE_TABLE, "photos");
  EXPECT_EQ(got.scope().graph(), v1::GRAPH_TYPE_INPUT);
  ASSERT_EQ(got.scope().typs_size(), 1);
  EXPECT_EQ(got.scope().typs(0), v1::RECORD_TYPE_FILE);
  EXPECT_EQ(got.scope().query(), "Extension=jpg");
  ASSERT_EQ(got.fields_size(), 2);
  EXPECT_EQ(got.fields(0).entries(0).namespace_(), "OPEX");
  EXPECT_EQ(got.fields(0).entries(0).name(), "Title");
  EXPECT_EQ(got.fields(1).entries(0).name(), "size");
  EXPECT_FALSE(got.fields(1).entries(0).has_namespace_());
}

TEST(DefinitionService, HostileLabelsAreRefused) {
  auto sp = mustStart();
  ASSERT_TRUE(sp);
  const std::string outside = fs::path(sp->homeDir()).parent_path() / "escape.toml";
  // The last label is built with an explicit length of 3. Without it the string would end at the
  // zero byte and become "a", which holds none of the characters under test.
  for (const std::string& label : {std::string("../escape"), std::string(""), std::string(".."),
                                   std::string("a/b"), std::string("a\0b", 3)}) {
    SCOPED_TRACE(label);
    v1::PutDefinitionRequest req;
    req.set_definition(v1::DEFINITION_TYPE_TABLE);
    req.set_label(label);
    v1::GetStatusResponse st = put(*sp, req);
    EXPECT_EQ(st.status(), v1::STATUS_TYPE_FAILED);
    // Searching with rfind from position 0 can match only at the start, so this is a prefix test
    // that lets more detail follow in the message.
    EXPECT_EQ(st.message().rfind("invalid definition label", 0), 0u) << st.message();
    grpc::Status a = activate(*sp, v1::DEFINITION_TYPE_IMPORT, label);
    EXPECT_FALSE(a.ok());
    EXPECT_EQ(a.error_message().rfind("invalid definition label", 0), 0u);
    // Deactivating such a label succeeds, unlike activating it.
    EXPECT_TRUE(activate(*sp, v1::DEFINITION_TYPE_IMPORT, label, false).ok());
  }
  EXPECT_FALSE(fs::exists(outside));
  // Refused calls must leave no trace in the data directory: no definitions folder and no settings
  // file.
  EXPECT_TRUE(fs::is_empty(sp->homeDir()));
  EXPECT_TRUE(list(*sp, v1::DEFINITION_TYPE_IMPORT, true).empty());
}

}  // namespace
}  // namespace sorrelby
