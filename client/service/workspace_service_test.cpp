// The one-way flow against the real server: each edit of the workspace service bumps exactly
// the revisions of what it changed (a failed call bumps nothing), and a cell that reads a
// revision fetches again only while it is watched (the ListRecords calls are counted).
#include <QtTest>

#include "client/connection.h"
#include "service/workspace_service.h"
#include "settings/definition_lists.h"
#include "state/watch.h"
#include "tests/real_server.h"
#include "workspace/provider/workspace_provider.h"

using namespace sorrelby;
using service::Rev;
using service::Revs;
namespace pb = sorrelby::v1;

namespace {

using testing::writeFile;

// In milliseconds: the longest wait for a server answer or a job's end. It is a ceiling rather
// than a delay, since the waits below return as soon as their condition holds.
constexpr int kWait = 30000;

// Names the set revisions in enum order, separated by spaces, for the failure message of a step;
// an empty set gives an empty string.
QString names(Revs revs) {
  QStringList out;
  for (int i = 0; i < service::kRevisionCount; ++i)
    if (revs.has(Rev(i))) out.append(QLatin1String(service::revisionName(Rev(i))));
  return out.join(QLatin1Char(' '));
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, and they share one server and one
// workspace. State therefore carries over: the last test deactivates the table layout "example"
// that the first one activated.
class WorkspaceServiceTest : public QObject {
  Q_OBJECT
 private:
  // Members are destroyed in reverse order: the service goes before the revisions and the client
  // it points to, and the temporary folder goes last, after the connection working inside it.
  QTemporaryDir dir_;
  std::unique_ptr<client::Connection> connection_;
  service::Revisions revisions_;
  std::unique_ptr<service::WorkspaceService> service_;

  // Runs one edit to its end and returns the revisions that moved.
  Revs run(const std::function<void(std::function<void()>)>& edit) {
    // The counters are compared before and after, so a revision bumped twice during one edit
    // (Jobs, at a job's start and end) still counts as moved once.
    std::array<quint64, service::kRevisionCount> before{};
    for (int i = 0; i < service::kRevisionCount; ++i) before[i] = revisions_.value(Rev(i));
    bool finished = false;
    edit([&] { finished = true; });
    // Spins the event loop until the edit calls back. Bumps have to happen before that callback is
    // noticed; a later one would be missing here and could show up in the next step's result. A
    // timeout warns and still returns what has moved so far.
    if (!QTest::qWaitFor([&] { return finished; }, kWait)) qWarning("edit did not finish");
    Revs moved;
    for (int i = 0; i < service::kRevisionCount; ++i)
      if (revisions_.value(Rev(i)) != before[i]) moved = moved | Revs{Rev(i)};
    return moved;
  }
  int outputChild(const QString& name) { return recordIn(pb::GRAPH_TYPE_OUTPUT, name); }
  // The id of the record listed under `name` in a graph, or -1.
  int recordIn(pb::GraphType graph, const QString& name) {
    // Turns the asynchronous call into a blocking lookup: empty means no answer yet, -1 means
    // answered without a match. The two must differ, or the wait below would end before the reply.
    std::optional<int> id;
    pb::ListRecordsRequest request;
    request.mutable_scope()->set_graph(graph);
    request.set_display(true);
    connection_->client()->call<pb::ListRecordsRequest, pb::ListRecordsResponse>(
        &pb::SorrelbyService::Stub::async::ListRecords, request, this, [&](client::Reply<pb::ListRecordsResponse> r) {
          // Walks the returned tree parent first, so a record is found at whatever depth it is
          // listed. It does not stop at a match: if two records share the name, the last one
          // visited wins.
          std::function<void(const pb::ListRecordsResponse&)> find = [&](const pb::ListRecordsResponse& n) {
            if (QString::fromStdString(n.name()) == name) id = n.id();
            for (const auto& c : n.children()) find(c);
          };
          find(r.response);
          if (!id) id = -1;
        });
    (void)QTest::qWaitFor([&] { return id.has_value(); }, kWait);
    return id.value_or(-1);
  }

 private slots:
  void initTestCase() {
    const QString server = testing::realServerPath();
    // Skipping here skips the test slots too, and connection_ stays null, which is why
    // cleanupTestCase checks it.
    if (server.isEmpty()) QSKIP("sorrelbyServer is not built in this tree");
    // Set before the connection starts up, because a child process takes its environment at
    // launch.
    qputenv("SORRELBY_HOME", QFile::encodeName(dir_.path() + "/home"));
    QVERIFY(writeFile(dir_.path() + "/fixture/a.txt", "hello"));
    QVERIFY(writeFile(dir_.path() + "/fixture/sub/b.txt", "world"));
    // Kept outside fixture/ so that the last test still has something new to add.
    QVERIFY(writeFile(dir_.path() + "/more/c.txt", "again"));
    QVERIFY(QDir().mkpath(dir_.path() + "/out"));
    client::ConnectionOptions options;
    options.serverPath = server;
    options.workingFolder = dir_.path() + "/work";
    QVERIFY(QDir().mkpath(options.workingFolder));
    connection_ = std::make_unique<client::Connection>(options);
    std::optional<client::StartResult> started;
    // The answer arrives through the event loop, so the optional marks whether it has come and its
    // `ok` tells whether the start worked.
    connection_->startUp([&](client::StartResult r) { started = r; });
    QTRY_VERIFY_WITH_TIMEOUT(started.has_value(), kWait);
    QVERIFY2(started->ok, qPrintable(started->error));
    service_ = std::make_unique<service::WorkspaceService>(connection_->client(), revisions_);
    service_->setPollScale(0.2);
  }

  void cleanupTestCase() {
    // The service holds a plain pointer to the connection's client, so it has to go before the
    // connection shuts down.
    service_.reset();
    if (connection_) {
      bool down = false;
      connection_->shutdown([&] { down = true; });
      QTRY_VERIFY_WITH_TIMEOUT(down, 5000);
    }
  }

  void eachEditBumpsExactlyWhatItChanged() {
    // A failed edit just warns and finishes. The step then fails on the comparison, since a failed
    // call bumps nothing.
    auto editDone = [](std::function<void()> finished) {
      return [finished](const service::EditResult& r) {
        if (!r.ok) qWarning("edit failed: %s", qPrintable(r.error));
        finished();
      };
    };
    // The outcome is ignored: a failed job moves its revisions as well, so job steps check the
    // bumps and not the job's success.
    auto jobDone = [](std::function<void()> finished) {
      return [finished](const service::JobOutcome&) { finished(); };
    };
    service::WorkspaceService& s = *service_;
    const QString root = dir_.path();
    struct Step {
      const char* name;
      std::function<void(std::function<void()>)> edit;
      Revs expected;
    };
    // The steps build on one another, so their order matters: the link puts a.txt and sub into the
    // output tree, where later steps look them up. The lookups sit inside the lambdas so that ids
    // are resolved when a step runs, not when this table is built.
    const std::vector<Step> steps{
        {"add content", [&](auto f) { s.addContent({root + "/fixture"}, editDone(f)); },
         {Rev::InputGraph, Rev::Metadata, Rev::Jobs}},
        {"link input -> output", [&](auto f) { s.linkRecords(pb::GRAPH_TYPE_INPUT, {1}, editDone(f)); },
         {Rev::InputGraph, Rev::OutputGraph}},
        {"add a folder in the output tree",
         [&](auto f) {
           pb::EditGraphRequest r;
           r.mutable_scope()->set_graph(pb::GRAPH_TYPE_OUTPUT);
           r.mutable_scope()->add_ids(outputChild("a.txt"));
           r.set_typ(pb::EDIT_TYPE_PARENT);
           s.editGraph(r, editDone(f));
         },
         {Rev::OutputGraph}},
        {"metadata field",
         [&](auto f) {
           pb::UpdateFieldRequest r;
           r.set_id(outputChild("a.txt"));
           r.set_overwrite(true);
           r.mutable_field()->set_namespace_("dc");
           r.mutable_field()->set_name("title");
           r.mutable_field()->set_value("A");
           s.updateField(r, editDone(f));
         },
         {Rev::Metadata}},
        {"output name",
         [&](auto f) {
           // The field that names the output record changes the tree as well as the metadata, so
           // OutputGraph moves here but not for dc:title above. It comes after the other steps
           // that look the record up as a.txt.
           pb::UpdateFieldRequest r;
           r.set_id(outputChild("a.txt"));
           r.set_overwrite(true);
           r.mutable_field()->set_namespace_("sorrelby");
           r.mutable_field()->set_name("output_name");
           r.mutable_field()->set_value("renamed.txt");
           s.updateField(r, editDone(f));
         },
         {Rev::Metadata, Rev::OutputGraph}},
        {"output directory", [&](auto f) { s.setOutputDirectory(root + "/out", editDone(f)); },
         {Rev::Metadata, Rev::OutputGraph}},
        {"checksum job", [&](auto f) { s.startJob({pb::JOB_TYPE_SHA256, std::nullopt, std::nullopt, true}, jobDone(f)); },
         {Rev::Metadata, Rev::Jobs}},
        {"link output -> input", [&](auto f) { s.linkRecords(pb::GRAPH_TYPE_OUTPUT, {outputChild("sub")}, editDone(f)); },
         {Rev::InputGraph, Rev::OutputGraph}},
        {"remove", [&](auto f) { s.removeRecords({recordIn(pb::GRAPH_TYPE_INPUT, "sub")}, editDone(f)); },
         {Rev::InputGraph, Rev::UnlinkedGraph}},
        {"activate a table layout",
         [&](auto f) { s.activateDefinition(pb::DEFINITION_TYPE_TABLE, QStringLiteral("example"), editDone(f)); },
         {Rev::Definitions}},
        {"commit", [&](auto f) { s.startJob({pb::JOB_TYPE_COMMIT, std::nullopt, std::nullopt, false}, jobDone(f)); },
         {Rev::OutputGraph, Rev::Jobs}},
        {"virus scan settings",
         [&](auto f) {
           pb::VirusScanSettings v;
           v.set_max_scan_time(1000);
           s.setVirusScanSettings(v, editDone(f));
         },
         {Rev::Settings}},
    };
    for (const Step& step : steps) {
      const Revs moved = run(step.edit);
      // The sets must be equal, so an extra bump fails just like a missing one. The first mismatch
      // leaves the test, and the steps depending on it do not run.
      QVERIFY2(moved == step.expected, qPrintable(QStringLiteral("%1: moved [%2], expected [%3]")
                                                      .arg(QLatin1String(step.name), names(moved),
                                                           names(step.expected))));
    }
    QVERIFY(QFileInfo::exists(root + "/out"));
  }

  void aFailedCallBumpsNothing() {
    // A client whose server is not there.
    client::RpcClient nowhere(dir_.path() + "/no-server.sock");
    // Shares revisions_ with the working service, because run() watches those counters.
    service::WorkspaceService lost(&nowhere, revisions_);
    QSignalSpy failed(&lost, &service::WorkspaceService::editFailed);
    const Revs moved = run([&](std::function<void()> finished) {
      lost.linkRecords(pb::GRAPH_TYPE_INPUT, {1}, [finished](const service::EditResult& r) {
        QVERIFY(!r.ok);
        finished();
      });
    });
    QVERIFY(moved.empty());
    // Read before the job below is started, so that it counts the failed link alone.
    QCOMPARE(failed.count(), 1);
    const Revs jobMoved = run([&](std::function<void()> finished) {
      lost.startJob({pb::JOB_TYPE_MD5, std::nullopt, std::nullopt, true}, [finished](const auto&) { finished(); });
    });
    QVERIFY(jobMoved.empty());
    QVERIFY(lost.jobListProvider()->value().isEmpty());  // a job that never started leaves no entry
  }

  void onlyWatchedCellsFetchAgain() {
    client::RpcClient* rpc = connection_->client();
    workspace::QueryCell query;
    // Both cells have the same client, query and revisions; being watched is the one difference
    // between them.
    workspace::InputRecords watched(rpc, &query, revisions_);
    workspace::InputRecords unwatched(rpc, &query, revisions_);
    settings::DefinitionLists definitions(rpc, revisions_);
    // Past the placeholder both cells fetch for real.
    state::Watch watch(&watched, this, {});
    unwatched.value();
    const auto lists = [&] { return rpc->callsSent("ListRecordsRequest"); };
    const auto definitionLists = [&] { return rpc->callsSent("ListDefinitionsRequest"); };
    // Calls are counted per client, so recordIn(), which sends ListRecords through the same one,
    // must not be used between this line and the comparisons.
    int before = lists();
    QVERIFY(!run([&](auto f) { service_->addContent({dir_.path() + "/more"}, [f](const auto&) { f(); }); }).empty());
    QTRY_VERIFY_WITH_TIMEOUT(watched.peek().hasData(), kWait);
    QCOMPARE(lists(), before + 1);  // the watched cell only
    QVERIFY(unwatched.isStale());
    // peek() looks without fetching, so the stale cell still shows its placeholder. Reading it
    // with value() would disturb the count.
    QVERIFY(unwatched.peek().data.placeholder);
    // Watching it later fetches once, and it sees what was added.
    state::Watch late(&unwatched, this, {});
    // One call for the watched cell after the add, plus one for this cell now. It is compared
    // without waiting, so the call has to go out while the watch is being set up.
    QCOMPARE(lists(), before + 2);
    QTRY_VERIFY_WITH_TIMEOUT(unwatched.peek().hasData() && !unwatched.peek().data.placeholder, kWait);
    QVERIFY(unwatched.peek().data.snapshot->node(1) == 0);
    // An edit of another graph or of metadata fetches nothing here.
    before = lists();
    // Both input cells are watched by now, so either of them reacting to this edit would raise the
    // count.
    run([&](auto f) { service_->setOutputDirectory(dir_.path() + "/out", [f](const auto&) { f(); }); });
    QCOMPARE(lists(), before);

    // The definition lists: a watched active list fetches after an activation, an unwatched
    // one does not until it is watched.
    settings::ActiveDefinitions* table = definitions.activeDefinitionsProvider(pb::DEFINITION_TYPE_TABLE);
    state::Watch tableWatch(table, this, {});
    // Lets the list's first fetch finish before the count is taken; otherwise it could be mistaken
    // for the one the deactivation causes.
    QTRY_VERIFY_WITH_TIMEOUT(table->peek().hasData(), kWait);
    const int defsBefore = definitionLists();
    run([&](auto f) {
      service_->deactivateDefinition(pb::DEFINITION_TYPE_TABLE, QStringLiteral("example"), [f](const auto&) { f(); });
    });
    QCOMPARE(definitionLists(), defsBefore + 1);
    QTRY_VERIFY_WITH_TIMEOUT(table->peek().hasData() && !table->peek().data.contains(QStringLiteral("example")), kWait);
    // The vocabulary list was never watched, so it fetched nothing; watched, it fetches once. (No
    // pointer to it is kept: an unwatched cell of a family is dropped when the loop turns.)
    QCOMPARE(definitionLists(), defsBefore + 1);
    state::Watch vocabWatch(definitions.activeDefinitionsProvider(pb::DEFINITION_TYPE_VOCAB), this, {});
    // defsBefore + 2 is one fetch by the table list after the deactivation and one by the
    // vocabulary list on being watched.
    QTRY_COMPARE_WITH_TIMEOUT(definitionLists(), defsBefore + 2, kWait);
  }
};

// Supplies main(). The moc include has to follow because the Q_OBJECT class is declared in this
// .cpp and not in a header.
QTEST_MAIN(WorkspaceServiceTest)
#include "workspace_service_test.moc"
