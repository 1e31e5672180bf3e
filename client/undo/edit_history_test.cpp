// Undo and redo through the real server: after an undo the workspace reads exactly as before
// the edit (ListRecords of the three trees and GetRecord of the records involved), after a
// redo exactly as after it; steps carry the edit's name and the cells of a paste are one step.
#include <QtTest>

#include "client/connection.h"
#include "service/workspace_service.h"
#include "tests/real_server.h"
#include "undo/edit_history.h"

using namespace sorrelby;
namespace pb = sorrelby::v1;

namespace {

// Milliseconds, as QTest::qWaitFor takes them. It limits each single wait to 30 seconds, not a
// whole test.
constexpr int kWait = 30000;

using testing::writeFile;

pb::UpdateFieldRequest typed(int id, const char* ns, const char* name, const QString& value) {
  pb::UpdateFieldRequest r;
  r.set_id(id);
  r.set_overwrite(true);
  r.mutable_field()->set_namespace_(ns);
  r.mutable_field()->set_name(name);
  r.mutable_field()->set_value(value.toStdString());
  return r;
}

}  // namespace

// QtTest runs the private slots in the order they are declared, between initTestCase and
// cleanupTestCase, and they share one server and one workspace. The fields depend on their order
// too: history_ refers to service_, so it is declared after it and destroyed before it.
class EditHistoryTest : public QObject {
  Q_OBJECT
 private:
  QTemporaryDir dir_;
  std::unique_ptr<client::Connection> connection_;
  service::Revisions revisions_;
  std::unique_ptr<service::WorkspaceService> service_;
  std::unique_ptr<undo::EditHistory> history_;
  QList<int> records_;  // the fixture's records and the output root

  // Makes an asynchronous call look blocking: qWaitFor keeps the event loop running so that the
  // reply can arrive, and the reply fills `out`.
  template <class Req, class Resp>
  Resp call(client::AsyncMethod<Req, Resp> method, const Req& request) {
    std::optional<Resp> out;
    connection_->client()->call<Req, Resp>(method, request, this, [&](client::Reply<Resp> r) {
      if (!r.ok()) qWarning("call failed: %s", r.status.error_message().c_str());
      // Set for a failed call too, so the wait ends with the reply instead of running to its
      // limit.
      out = r.response;
    });
    (void)QTest::qWaitFor([&] { return out.has_value(); }, kWait);
    // Empty only when no reply came in time; the caller then gets a default message.
    return out.value_or(Resp{});
  }
  // The same request RecordsCell::build sends when there is no query.
  pb::ListRecordsResponse list(pb::GraphType graph) {
    pb::ListRecordsRequest request;
    request.mutable_scope()->set_graph(graph);
    request.set_display(true);
    return call(&pb::SorrelbyService::Stub::async::ListRecords, request);
  }
  // What the user can see: the three trees and every record of the fixture.
  QString state() {
    // Plain text in a fixed order, trees first and then records_, so two states can be compared as
    // strings. records_ must be the same for both.
    QString out;
    for (auto g : {pb::GRAPH_TYPE_INPUT, pb::GRAPH_TYPE_OUTPUT, pb::GRAPH_TYPE_UNLINKED})
      out += QString::fromStdString(list(g).DebugString());
    for (int id : records_) {
      pb::GetRecordRequest request;
      request.set_id(id);
      out += QString::fromStdString(call(&pb::SorrelbyService::Stub::async::GetRecord, request).DebugString());
    }
    return out;
  }
  // Searches the input tree depth first and returns the first match, or 0 when the name is not
  // there. The fixture's names therefore have to be unique.
  int idOf(const QString& name) {
    std::function<int(const pb::ListRecordsResponse&)> find = [&](const pb::ListRecordsResponse& n) {
      if (QString::fromStdString(n.name()) == name) return n.id();
      for (const auto& c : n.children())
        if (int id = find(c)) return id;
      return 0;
    };
    return find(list(pb::GRAPH_TYPE_INPUT));
  }
  // Runs one edit and waits for its callback. A failed edit ends the wait as well; it is logged,
  // and the caller's own checks have to notice it.
  void waitAll(const std::function<void(service::EditDone)>& edit) {
    bool finished = false;
    edit([&](const service::EditResult& r) {
      if (!r.ok) qWarning("edit failed: %s", qPrintable(r.error));
      finished = true;
    });
    QVERIFY(QTest::qWaitFor([&] { return finished; }, kWait));
  }
  // waiting() reaches 0 after a refusal too, since the history then clears its queue. The last
  // answer is handled in one callback, so the service has been told of the restored revisions by
  // the time this returns.
  void settle() { QVERIFY(QTest::qWaitFor([&] { return history_->waiting() == 0; }, kWait)); }

 private slots:
  void initTestCase() {
    const QString server = testing::realServerPath();
    if (server.isEmpty()) QSKIP("sorrelbyServer is not built in this tree");
    // Has to come before the server starts: a process inherits the environment as it is at launch.
    qputenv("SORRELBY_HOME", QFile::encodeName(dir_.path() + "/home"));
    QVERIFY(writeFile(dir_.path() + "/box/a.txt", "a"));
    QVERIFY(writeFile(dir_.path() + "/box/sub/b.txt", "b"));
    QVERIFY(writeFile(dir_.path() + "/box/sub/c.pdf", "c"));
    QString error;
    connection_ = testing::startRealServer(server, dir_.path() + "/work", kWait, &error);
    QVERIFY2(connection_, qPrintable(error));
    service_ = std::make_unique<service::WorkspaceService>(connection_->client(), revisions_);
    service_->setPollScale(0.2);
    history_ = std::make_unique<undo::EditHistory>(*service_);
    waitAll([&](service::EditDone d) { service_->addContent({dir_.path() + "/box"}, d); });
  }

  // The history goes first because its destructor still calls the service; the connection goes
  // last because the service was built on its client.
  void cleanupTestCase() {
    history_.reset();
    service_.reset();
    QVERIFY(testing::stopRealServer(connection_.get()));
  }

  void undoRestoresWhatEachEditChangedAndRedoMakesItAgain() {
    const int box = idOf(QStringLiteral("box")), a = idOf(QStringLiteral("a.txt")),
              sub = idOf(QStringLiteral("sub")), b = idOf(QStringLiteral("b.txt")),
              c = idOf(QStringLiteral("c.pdf"));
    QVERIFY(box && a && sub && b && c);
    // c stays in the list although the first step removes it, so its GetRecord answer is part of
    // every comparison. 2 is the output root.
    records_ = {2, box, a, sub, b, c};
    service::WorkspaceService& s = *service_;
    // Both requests name records that are in the output tree only once the "Link to output" step
    // has run.
    pb::EditGraphRequest group;
    group.set_typ(pb::EDIT_TYPE_PARENT);
    group.mutable_scope()->set_graph(pb::GRAPH_TYPE_OUTPUT);
    group.mutable_scope()->add_ids(a);
    group.mutable_scope()->add_ids(b);
    pb::EditGraphRequest flatten;
    flatten.set_typ(pb::EDIT_TYPE_FLATTEN);
    flatten.mutable_scope()->set_graph(pb::GRAPH_TYPE_OUTPUT);
    flatten.mutable_scope()->add_ids(box);
    const service::EditGroup paste = service::EditGroup::next(QStringLiteral("Paste"));
    struct Step {
      const char* undoText;
      std::function<void(service::EditDone)> edit;
    };
    // Each step starts where the one before left the workspace.
    const std::vector<Step> steps{
        {"Remove", [&](auto d) { s.removeRecords({c}, d); }},
        {"Link to output", [&](auto d) { s.linkRecords(pb::GRAPH_TYPE_INPUT, {box, a, sub, b}, d); }},
        {"Add folder", [&](auto d) { s.editGraph(group, d); }},
        {"Flatten", [&](auto d) { s.editGraph(flatten, d); }},
        {"Rename 'Letters'", [&](auto d) { s.updateField(typed(a, "sorrelby", "output_name", "Letters"), d); }},
        {"Paste",
         [&](auto d) {
           // Both edits carry the same group, so KeptStep::mergeWith folds the second into the
           // first: the count grows by 1, not 2, and the step takes the group's name. Only the
           // second edit reports to waitAll.
           s.updateField(typed(a, "dc", "title", "one"), {}, paste);
           s.updateField(typed(b, "dc", "title", "two\tthree"), d, paste);
         }},
        {"Unlink from output", [&](auto d) { s.linkRecords(pb::GRAPH_TYPE_OUTPUT, {sub, b}, d); }},
    };
    // states[i] is the workspace before steps[i] and states[i + 1] after it, so seven steps give
    // eight entries.
    QStringList states{state()};
    for (const Step& step : steps) {
      const int count = history_->stack()->count();
      waitAll(step.edit);
      QCOMPARE(history_->stack()->count(), count + 1);
      QCOMPARE(history_->stack()->undoText(), QString::fromLatin1(step.undoText));
      states.append(state());
      // An edit that changed nothing would let the undo comparison below pass without proving
      // anything.
      QVERIFY2(states.last() != states[states.size() - 2], step.undoText);
    }
    // All the way back, one step at a time, then all the way forward again.
    for (int i = int(steps.size()) - 1; i >= 0; --i) {
      // undo() returns while its restores are still queued, so settle() must come before the
      // workspace is read.
      history_->stack()->undo();
      settle();
      QVERIFY2(state() == states[i], steps[i].undoText);
    }
    // A refused restore would empty the stack as well; it is the state comparison in the loop that
    // rules this out.
    QVERIFY(!history_->stack()->canUndo());
    for (size_t i = 0; i < steps.size(); ++i) {
      // The redo run by push() did nothing, so this is the first one that sends restores.
      history_->stack()->redo();
      settle();
      QVERIFY2(state() == states[i + 1], steps[i].undoText);
    }
  }

  void aRestoreThatNoLongerFitsEmptiesTheHistory() {
    const int a = idOf(QStringLiteral("a.txt"));
    waitAll([&](auto d) { service_->updateField(typed(a, "dc", "title", "mine"), d); });
    QVERIFY(history_->stack()->canUndo());
    // Changed behind the history's back (as by another client): the step no longer fits.
    pb::UpdateFieldRequest other = typed(a, "dc", "title", "theirs");
    // Goes straight to the server, past the service and its recorder, so no step is made for it.
    call(&pb::SorrelbyService::Stub::async::UpdateField, other);
    // Created before the undo, since a spy counts only signals emitted after it exists.
    QSignalSpy failed(service_.get(), &service::WorkspaceService::editFailed);
    history_->stack()->undo();
    settle();
    QCOMPARE(failed.count(), 1);
    // Every step goes, not just the refused one.
    QCOMPARE(history_->stack()->count(), 0);
    records_ = {a};
    QVERIFY(state().contains(QLatin1String("theirs")));
  }
};

// The .moc include below is needed because a Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(EditHistoryTest)
#include "edit_history_test.moc"
