// Undo and redo of hand edits through the running server: an edit keeps its change, and
// RestoreGraph puts the trees (and the feature counters) back exactly as they were.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "testing/server_process.h"

namespace sorrelby {
namespace {

using testing::ServerProcess;
using testing::TempDir;

// Everything a client can see of the trees: the three listings, the counters and the records
// an edit touches.
struct View {
  // Each message is kept as its printed text, so a different id, child order or counter makes two
  // views unequal.
  std::string input, output, unlinked, extensions, records;
  bool operator==(const View&) const = default;
};

// Starts a real server for each test and loads a small folder into its input tree. The link, edit
// and type helpers ask the server to keep the change and return its key, which restore takes to
// undo or redo it. If the reply names no change they return 0, the default of the field.
class GraphHistoryServer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    sp_ = ServerProcess::Start({}, &err);
    ASSERT_TRUE(sp_) << err;
    dir_.Write("box/a.txt", "a");
    dir_.Write("box/b.pdf", "b");
    dir_.Write("box/sub/c.txt", "c");
    dir_.Write("box/sub/d.txt", "d");
    grpc::ClientContext ctx;
    v1::PutFilePathRequest req;
    req.set_path(dir_.path() + "/box");
    v1::PutFilePathResponse resp;
    ASSERT_TRUE(sp_->stub().PutFilePath(&ctx, req, &resp).ok());
    // PutFilePath only starts a job; without waiting for it the listings could still lack some of
    // the files.
    ASSERT_EQ(sp_->WaitJob(resp.status()).status(), v1::STATUS_TYPE_DONE);
  }

  v1::ListRecordsResponse list(v1::GraphType g) {
    grpc::ClientContext ctx;
    v1::ListRecordsRequest req;
    req.mutable_scope()->set_graph(g);
    req.set_display(true);
    v1::ListRecordsResponse resp;
    EXPECT_TRUE(sp_->stub().ListRecords(&ctx, req, &resp).ok());
    return resp;
  }
  // Ids by name, from the input listing.
  int32_t id(const std::string& name, const v1::ListRecordsResponse& from) {
    // Searches depth first and returns the first match, so the file names must be unique. 0 means
    // not found, which is why the tests assert that the ids are not 0.
    if (from.name() == name) return from.id();
    for (const auto& c : from.children())
      if (int32_t found = id(name, c)) return found;
    return 0;
  }
  View view() {
    View v;
    v.input = list(v1::GRAPH_TYPE_INPUT).DebugString();
    v.output = list(v1::GRAPH_TYPE_OUTPUT).DebugString();
    v.unlinked = list(v1::GRAPH_TYPE_UNLINKED).DebugString();
    grpc::ClientContext ctx;
    v1::PreparedFeatureCountRequest req;
    req.set_report(v1::REPORT_TYPE_EXTENSIONS);
    v1::PreparedFeatureCountResponse resp;
    EXPECT_TRUE(sp_->stub().PreparedFeatureCount(&ctx, req, &resp).ok());
    v.extensions = resp.DebugString();
    // Adds the full records of the ids in watched_, which a test must fill before its first view;
    // otherwise only the listings and the counters are compared.
    for (int32_t id : watched_) v.records += record(id);
    return v;
  }
  int32_t link(v1::GraphType target, v1::GraphType origin, std::vector<int32_t> ids,
               int32_t parent = -1) {
    grpc::ClientContext ctx;
    v1::LinkRecordsRequest req;
    req.set_target(target);
    req.set_origin(origin);
    req.set_target_id(parent);
    for (int32_t i : ids) req.add_records(i);
    req.set_keep_change(true);
    v1::LinkRecordsResponse resp;
    EXPECT_TRUE(sp_->stub().LinkRecords(&ctx, req, &resp).ok());
    return resp.change();
  }
  int32_t edit(v1::EditType typ, std::vector<int32_t> ids) {
    grpc::ClientContext ctx;
    v1::EditGraphRequest req;
    req.set_typ(typ);
    req.mutable_scope()->set_graph(v1::GRAPH_TYPE_OUTPUT);
    for (int32_t i : ids) req.mutable_scope()->add_ids(i);
    req.set_keep_change(true);
    v1::EditGraphResponse resp;
    EXPECT_TRUE(sp_->stub().EditGraph(&ctx, req, &resp).ok());
    return resp.change();
  }
  // Sets one field of a record, replacing the value that is there, as a user typing it in would.
  int32_t type(int32_t record, const std::string& ns, const std::string& name,
               const std::string& value) {
    grpc::ClientContext ctx;
    v1::UpdateFieldRequest req;
    req.set_id(record);
    req.set_overwrite(true);
    req.mutable_field()->set_namespace_(ns);
    req.mutable_field()->set_name(name);
    req.mutable_field()->set_value(value);
    req.set_keep_change(true);
    v1::UpdateFieldResponse resp;
    EXPECT_TRUE(sp_->stub().UpdateField(&ctx, req, &resp).ok());
    return resp.change();
  }
  std::string record(int32_t id) {
    grpc::ClientContext ctx;
    v1::GetRecordRequest req;
    req.set_id(id);
    v1::GetRecordResponse resp;
    EXPECT_TRUE(sp_->stub().GetRecord(&ctx, req, &resp).ok());
    return resp.DebugString();
  }
  // Hands the status back instead of expecting success, because some callers wait for a refusal.
  grpc::Status restore(int32_t change, bool undo) {
    grpc::ClientContext ctx;
    v1::RestoreGraphRequest req;
    req.set_change(change);
    req.set_undo(undo);
    v1::RestoreGraphResponse resp;
    return sp_->stub().RestoreGraph(&ctx, req, &resp);
  }

  // Members are destroyed in reverse order, so the server goes before the folder it loaded.
  TempDir dir_;
  std::unique_ptr<ServerProcess> sp_;
  std::vector<int32_t> watched_;
};

TEST_F(GraphHistoryServer, UndoPutsBackWhatEachEditChangedAndRedoMakesItAgain) {
  const v1::ListRecordsResponse in = list(v1::GRAPH_TYPE_INPUT);
  // These ids come from the first server but are used with each fresh one below, so the test
  // relies on the same files getting the same ids every time.
  const int32_t box = id("box", in), a = id("a.txt", in), sub = id("sub", in),
                c = id("c.txt", in), d = id("d.txt", in);
  ASSERT_TRUE(box && a && sub && c && d);
  // The records that the value cases write to: 2 gets the output location, a the title and sub the
  // output name.
  watched_ = {2, a, sub};
  struct Case {
    const char* name;
    std::function<void()> before;  // what the workspace holds before the edit
    std::function<int32_t()> edit;
  };
  // Fills the output tree for the cases that edit it. Its own change key is ignored, as only the
  // edit after it is undone.
  auto linkAll = [&] {
    link(v1::GRAPH_TYPE_OUTPUT, v1::GRAPH_TYPE_INPUT, {box, a, id("b.pdf", in), sub, c, d});
  };
  const Case cases[] = {
      {"remove", [] {}, [&] { return link(v1::GRAPH_TYPE_UNLINKED, v1::GRAPH_TYPE_INPUT, {sub, c, d}); }},
      {"link", [] {}, [&] { return link(v1::GRAPH_TYPE_OUTPUT, v1::GRAPH_TYPE_INPUT, {sub, c, d}); }},
      {"unlink from the output", linkAll,
       [&] { return link(v1::GRAPH_TYPE_INPUT, v1::GRAPH_TYPE_OUTPUT, {sub, c, d}); }},
      {"flatten", linkAll, [&] { return edit(v1::EDIT_TYPE_FLATTEN, {sub}); }},
      {"move up", linkAll, [&] { return edit(v1::EDIT_TYPE_MOVE_UP, {c}); }},
      {"new folder", linkAll, [&] { return edit(v1::EDIT_TYPE_PARENT, {a, c}); }},
      {"new value", [] {}, [&] { return type(a, "dc", "title", "Letters"); }},
      {"rename in the output", linkAll, [&] { return type(sub, "sorrelby", "output_name", "zzz"); }},
      {"output location", [] {}, [&] { return type(2, "sorrelby", "output_location", "/tmp/x"); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Lets go of the old server before SetUp starts the next, so that two never run side by side.
    sp_.reset();
    SetUp();  // a fresh server for each case
    // A failed ASSERT inside SetUp leaves only SetUp; without this check the loop would go on with
    // no server behind sp_.
    if (HasFatalFailure()) return;
    k.before();
    // Taken after the preparation, so undoing has to lead back to the filled output tree and not
    // to the freshly loaded one.
    const View before = view();
    const int32_t change = k.edit();
    ASSERT_GT(change, 0);
    const View after = view();
    // An edit that changed nothing would make the undo check below pass without proving anything.
    ASSERT_FALSE(after == before);
    ASSERT_TRUE(restore(change, true).ok());
    EXPECT_EQ(view(), before);
    // Undone already: the records are not where the edit left them.
    EXPECT_EQ(restore(change, true).error_code(), grpc::StatusCode::FAILED_PRECONDITION);
    // Redo works from the undone state, which the refused second undo must have left as it was. As
    // the views include ids, the "new folder" case also needs the same folder record to return,
    // not another one like it.
    ASSERT_TRUE(restore(change, false).ok());
    EXPECT_EQ(view(), after);
  }
}

TEST_F(GraphHistoryServer, WithoutKeepChangeNothingIsKeptAndUnknownChangesAreRefused) {
  const v1::ListRecordsResponse in = list(v1::GRAPH_TYPE_INPUT);
  grpc::ClientContext ctx;
  v1::LinkRecordsRequest req;
  req.set_target(v1::GRAPH_TYPE_OUTPUT);
  req.set_origin(v1::GRAPH_TYPE_INPUT);
  req.set_target_id(-1);
  req.add_records(id("a.txt", in));
  v1::LinkRecordsResponse resp;
  ASSERT_TRUE(sp_->stub().LinkRecords(&ctx, req, &resp).ok());
  // Checks presence, not value: an unset change would read as 0 either way.
  EXPECT_FALSE(resp.has_change());
  // Key 1 is the interesting one: it is the first that GraphHistory gives out, so finding it would
  // mean the link above was kept after all.
  for (int32_t change : {0, 1, -3, 1 << 30})
    EXPECT_EQ(restore(change, true).error_code(), grpc::StatusCode::NOT_FOUND) << change;
}

}  // namespace
}  // namespace sorrelby
