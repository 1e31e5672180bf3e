// Workspace rules that need no server: scopes, prefix, the output edits and their menu, the
// trees' placeholders and visibility, icons, metadata rows, definition lists, the task list.
// (The tick rules are tested through the tree model in workspace/tree/record_tree_model_test.)
#include <QtTest>
#include <QMenu>
#include <QMimeData>
#include <QTreeView>
#include <QTreeWidgetItem>
#include <sys/stat.h>

#include "app/app_state.h"
#include "client/job_waiter.h"
#include "client/launch_paths.h"
#include "details/viewable_metadata.h"
#include "settings/definition_lists.h"
#include "tasks/job_description.h"
#include "tasks/task_list.h"
#include "workspace/provider/graph_edits.h"
#include "workspace/provider/scope.h"
#include "workspace/provider/workspace_provider.h"
#include "workspace/tree/record_tree_model.h"
#include "workspace/view/workspace_page.h"
#include "workspace/widgets/context_menu.h"
#include "workspace/search/query_check.h"
#include "workspace/widgets/command_bars.h"
#include "workspace/widgets/drop_plan.h"
#include "workspace/widgets/record_icons.h"
#include "workspace/widgets/record_tree_view.h"

using namespace sorrelby;
namespace pb = sorrelby::v1;

namespace {

// Copies the repeated field into a Qt list, so that a failed comparison can print both sides.
QList<int> ids(const pb::Scope& scope) { return QList<int>(scope.ids().begin(), scope.ids().end()); }

}  // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for the one it is named after. Nothing is connected: objects that want a connection get null, so
// fetches fail, and several tests count on that failure.
class WorkspaceTest : public QObject {
  Q_OBJECT
  static workspace::RecordsPageDeps pageDeps(app::AppState& app) {
    // The page works on the app's own cells and services, so the app has to outlive it. Each test
    // declares the app first and the page second, which destroys them in the right order.
    return {app.service(), app.inputRecordsProvider(), app.outputRecordsProvider(), app.inputSelectionProvider(),
            app.outputSelectionProvider(), app.queries(), nullptr, app.recordDetails(), app.dialogs()};
  }

 private slots:
  // The test data columns have no notion of an absent value, so "-" and -1 stand for one, and
  // inputScope() turns them back.
  void inputScope_data() {
    QTest::addColumn<QList<int>>("input");
    QTest::addColumn<QList<int>>("output");
    QTest::addColumn<QString>("query");  // "-" for none
    QTest::addColumn<int>("graph");      // -1 for absent
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<QString>("expectQuery");  // "-" for absent
    QTest::newRow("input only") << QList<int>{1, 10} << QList<int>{} << "-" << int(pb::GRAPH_TYPE_INPUT)
                                << QList<int>{1, 10} << "-";
    QTest::newRow("output only") << QList<int>{} << QList<int>{7} << "-" << int(pb::GRAPH_TYPE_OUTPUT)
                                 << QList<int>{7} << "-";
    // Ticks in both trees leave the graph out, since no single one fits. The ids are joined input
    // first, with 7 kept once, and the query is dropped because explicit ids decide.
    QTest::newRow("both, no repeats") << QList<int>{5, 7} << QList<int>{7, 9} << "q" << -1 << QList<int>{5, 7, 9}
                                      << "-";
    // With nothing ticked the scope still names the input graph, which means the whole of it.
    QTest::newRow("nothing, no query") << QList<int>{} << QList<int>{} << "-" << int(pb::GRAPH_TYPE_INPUT)
                                       << QList<int>{} << "-";
    // Only when nothing is ticked does the query go into the scope, and then the graph is left
    // out.
    QTest::newRow("nothing, query") << QList<int>{} << QList<int>{} << "ext=pdf" << -1 << QList<int>{} << "ext=pdf";
  }
  void inputScope() {
    QFETCH(QList<int>, input);
    QFETCH(QList<int>, output);
    QFETCH(QString, query);
    QFETCH(int, graph);
    QFETCH(QList<int>, ids);
    QFETCH(QString, expectQuery);
    // "-" becomes an absent query here, which is not the same as an empty one.
    const pb::Scope s = workspace::inputScope(input, output, query == "-" ? std::nullopt : std::optional(query));
    QCOMPARE(s.has_graph() ? int(s.graph()) : -1, graph);
    // The leading :: picks the helper above, because QFETCH has declared a local list that is also
    // called ids.
    QCOMPARE(::ids(s), ids);
    QCOMPARE(s.has_query() ? QString::fromStdString(s.query()) : QStringLiteral("-"), expectQuery);
    QCOMPARE(s.typs_size(), 0);
  }

  // Unlike inputScope, this names the output graph in every case. Ticked ids win over the query,
  // which is sent only when there are none.
  void outputScope() {
    pb::Scope s = workspace::outputScope({4, 5}, QStringLiteral("q"));
    QCOMPARE(s.graph(), pb::GRAPH_TYPE_OUTPUT);
    QCOMPARE(ids(s), (QList<int>{4, 5}));
    QVERIFY(!s.has_query());
    s = workspace::outputScope({}, std::nullopt);
    QCOMPARE(s.graph(), pb::GRAPH_TYPE_OUTPUT);
    QVERIFY(!s.has_query());
    QCOMPARE(s.ids_size(), 0);
    s = workspace::outputScope({}, QStringLiteral("q"));
    QCOMPARE(s.graph(), pb::GRAPH_TYPE_OUTPUT);
    QCOMPARE(QString::fromStdString(s.query()), QStringLiteral("q"));
  }

  // The clicked record goes first and the ticked ones follow in their order, without a second copy
  // of the clicked one: 3 with {4, 3, 5, 6} gives 3, 4, 5, 6.
  void prefix() {
    QCOMPARE(workspace::prefix(12, {}), QList<int>{12});
    QCOMPARE(workspace::prefix(12, {7, 9}), (QList<int>{12, 7, 9}));
    QCOMPARE(workspace::prefix(9, {7, 9}), (QList<int>{9, 7}));
    QCOMPARE(workspace::prefix(3, {4, 3, 5, 6}), (QList<int>{3, 4, 5, 6}));
  }

  // Ancestors run from the nearest parent up to the root. A folder of -1 stands for the root in a
  // Link row; in rows that expect None or AddFiles it is just a filler that the test does not
  // compare.
  void dropPlans_data() {
    using Kind = workspace::DropPlan::Kind;
    QTest::addColumn<bool>("outputTree");
    QTest::addColumn<QString>("source");  // "files", "input" or "output"
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<int>("target");  // -1: empty space
    QTest::addColumn<int>("targetType");
    QTest::addColumn<QList<int>>("ancestors");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("folder");
    // Held as int because the columns are declared as int; the test casts them back to a record
    // type.
    const int dir = pb::RECORD_TYPE_VIRTUAL_DIRECTORY, file = pb::RECORD_TYPE_FILE;
    // Files are added whatever record they are dropped on; the output tree in the next row refuses
    // them altogether.
    QTest::newRow("files onto the input tree") << false << "files" << QList<int>{} << 5 << file << QList<int>{1}
                                               << int(Kind::AddFiles) << -1;
    QTest::newRow("files onto the output tree") << true << "files" << QList<int>{} << -1 << 0 << QList<int>{}
                                                << int(Kind::None) << -1;
    QTest::newRow("records onto the input tree") << false << "input" << QList<int>{7} << 5 << file << QList<int>{1}
                                                 << int(Kind::None) << -1;
    QTest::newRow("input records onto a folder") << true << "input" << QList<int>{7, 8} << 20 << dir
                                                 << QList<int>{2} << int(Kind::Link) << 20;
    // A file cannot hold records, so the drop goes to its nearest ancestor: target 21 has
    // ancestors {20, 2}, which gives folder 20.
    QTest::newRow("input records onto a file: beside it") << true << "input" << QList<int>{7} << 21 << file
                                                          << QList<int>{20, 2} << int(Kind::Link) << 20;
    QTest::newRow("input records onto empty space: the root") << true << "input" << QList<int>{7} << -1 << 0
                                                              << QList<int>{} << int(Kind::Link) << -1;
    // File 21 lies in folder 20, so the drop would resolve to folder 20 and put it into itself.
    QTest::newRow("a folder onto its own child") << true << "output" << QList<int>{20} << 21 << file
                                                 << QList<int>{20, 2} << int(Kind::None) << -1;
    // The dragged folder is not the direct parent but sits further up, 25 and then 20, so the
    // whole ancestor chain has to be searched. Allowing the move would make a folder its own
    // descendant.
    QTest::newRow("a folder below itself") << true << "output" << QList<int>{20} << 30 << dir
                                           << QList<int>{25, 20, 2} << int(Kind::None) << -1;
    QTest::newRow("a file into a folder") << true << "output" << QList<int>{21} << 30 << dir << QList<int>{2}
                                          << int(Kind::Move) << 30;
    // Record 2 is the root of the output tree, the same id that rootsOpenNoMenu finds on its top
    // row.
    QTest::newRow("a root never moves") << true << "output" << QList<int>{2} << 30 << dir << QList<int>{2}
                                        << int(Kind::None) << -1;
  }

  void dropPlans() {
    QFETCH(bool, outputTree);
    QFETCH(QString, source);
    QFETCH(QList<int>, ids);
    QFETCH(int, target);
    QFETCH(int, targetType);
    QFETCH(QList<int>, ancestors);
    QFETCH(int, kind);
    QFETCH(int, folder);
    // Owned here in both branches; planDrop only gets to look at it through a plain pointer.
    std::unique_ptr<QMimeData> mime;
    if (source == QLatin1String("files")) {
      mime = std::make_unique<QMimeData>();
      // One local folder and one web address. The plan is expected to hold only the first, so
      // addresses that are not local files have to be filtered out.
      mime->setUrls({QUrl::fromLocalFile("/tmp/a folder"), QUrl("https://example.org/x")});
    } else {
      mime.reset(workspace::recordsMime(source == QLatin1String("output"), ids));
    }
    const workspace::DropPlan plan = workspace::planDrop(
        outputTree, mime.get(), workspace::DropTarget{target, pb::RecordType(targetType), ancestors});
    // The kind is compared first, since it decides which of the plan's other fields mean anything.
    QCOMPARE(int(plan.kind), kind);
    if (plan.kind == workspace::DropPlan::Kind::AddFiles) QCOMPARE(plan.paths, QStringList{"/tmp/a folder"});
    // The ids have to come through the mime data unchanged and in order, so this also checks that
    // recordsMime and planDrop agree on the format.
    if (plan.kind == workspace::DropPlan::Kind::Link || plan.kind == workspace::DropPlan::Kind::Move) {
      QCOMPARE(plan.folder, folder);
      QCOMPARE(plan.ids, ids);
    }
  }

  // Each request is checked for two things: which ids it carries and which edit type it names.
  // Grouping takes the clicked record and the ticked ones, flattening the clicked one alone.
  void outputEditsSendTheRightIds() {
    pb::EditGraphRequest r = workspace::editRequest(workspace::OutputEdit::GroupSelected, 12, {7, 9});
    QCOMPARE(ids(r.scope()), (QList<int>{12, 7, 9}));
    QCOMPARE(r.scope().graph(), pb::GRAPH_TYPE_OUTPUT);
    QCOMPARE(r.typ(), pb::EDIT_TYPE_PARENT);
    QCOMPARE(r.parent_typ(), pb::RECORD_TYPE_VIRTUAL_GROUPING);
    QVERIFY(!r.has_archive_typ());
    // Record 9 is both clicked and ticked and must be sent once, as in prefix().
    r = workspace::editRequest(workspace::OutputEdit::GroupSelected, 9, {7, 9});
    QCOMPARE(ids(r.scope()), (QList<int>{9, 7}));
    r = workspace::editRequest(workspace::OutputEdit::AddFolder, 9, {});
    // Adding a folder and grouping share one edit type; leaving out the parent type is what tells
    // them apart.
    QVERIFY(!r.has_parent_typ());
    QCOMPARE(r.typ(), pb::EDIT_TYPE_PARENT);
    r = workspace::editRequest(workspace::OutputEdit::GroupEachSibling, 9, {3});
    QCOMPARE(r.typ(), pb::EDIT_TYPE_PARENT_ALL);
    QCOMPARE(r.parent_typ(), pb::RECORD_TYPE_VIRTUAL_GROUPING);
    // The ticked 7 and 8 are left out on purpose: flattening changes a record's whole contents, so
    // a forgotten tick elsewhere must not widen it.
    r = workspace::editRequest(workspace::OutputEdit::Flatten, 9, {7, 8});
    QCOMPARE(ids(r.scope()), QList<int>{9});
    QCOMPARE(r.typ(), pb::EDIT_TYPE_FLATTEN);
    r = workspace::editRequest(workspace::OutputEdit::FlattenAll, 9, {7});
    QCOMPARE(ids(r.scope()), QList<int>{9});
    QCOMPARE(r.typ(), pb::EDIT_TYPE_FLATTEN_ALL);
    QCOMPARE(workspace::editRequest(workspace::OutputEdit::MoveDown, 5, {6}).typ(), pb::EDIT_TYPE_MOVE_DOWN);
    QCOMPARE(workspace::editRequest(workspace::OutputEdit::MoveUp, 5, {6}).typ(), pb::EDIT_TYPE_MOVE_UP);
  }

  // The parent's id and the number of children decide which entries appear, and the labels are
  // compared in menu order.
  void contextMenuEntries_data() {
    QTest::addColumn<bool>("output");
    QTest::addColumn<int>("parent");
    QTest::addColumn<int>("children");
    QTest::addColumn<QStringList>("labels");
    // The input tree offers no edits, even for a record with children.
    QTest::newRow("input") << false << 1 << 3 << QStringList{"View metadata"};
    // Parent 2 is the output root, so there is no folder above to move into, and without children
    // there is nothing to flatten.
    QTest::newRow("output file under root")
        << true << 2 << 0
        << QStringList{"View metadata", "Add folder", "Group selected", "Group each selected sibling", "Move Down"};
    // Parent 15 is an ordinary folder and the record has two children, so both conditions hold and
    // the full menu appears.
    QTest::newRow("output folder deeper")
        << true << 15 << 2
        << QStringList{"View metadata", "Add folder", "Group selected", "Group each selected sibling", "Move into folder above",
                       "Move Down", "Flatten", "Flatten all"};
  }
  void contextMenuEntries() {
    QFETCH(bool, output);
    QFETCH(int, parent);
    QFETCH(int, children);
    QFETCH(QStringList, labels);
    service::Revisions revisions;
    // A null connection will do, because the test reads the labels and triggers no action.
    service::WorkspaceService service(nullptr, revisions);
    QWidget host;
    workspace::ContextMenuDeps deps{service, nullptr, nullptr, {}};
    // The menu has host as its parent and an owner here as well. It is declared after host, so it
    // is deleted first and takes itself off host's list of children, which prevents a second
    // delete.
    std::unique_ptr<QMenu> menu(workspace::buildContextMenu(deps, output, {30, parent, children}, &host));
    QStringList got;
    for (QAction* a : menu->actions()) got.append(a->text());
    QCOMPARE(got, labels);
  }

  // Asks for a menu on the output root, record 2, and expects the tree to have made none.
  void rootsOpenNoMenu() {
    app::AppState app(nullptr);
    workspace::RecordsPage page(pageDeps(app));
    page.show();
    const QModelIndex root = page.outputModel()->index(0, 0);
    // With no connection the row comes from the placeholder, which already carries the root's name
    // and id.
    QCOMPARE(root.data().toString(), QStringLiteral("Output"));
    QCOMPARE(root.data(workspace::RecordTreeModel::RecordIdRole).toInt(), 2);
    page.outputTree()->openContextMenu(2, QPoint(10, 10));
    QVERIFY(page.outputTree()->findChildren<QMenu*>().isEmpty());
  }

  // Follows one cell through its states: a placeholder at first, unmoved by a query, then a real
  // fetch once the graph has been edited.
  void placeholdersComeWithoutAFetch() {
    app::AppState app(nullptr);  // no connection: any fetch would fail
    workspace::RecordsPage page(pageDeps(app));
    page.show();
    // Checked straight after show() without waiting, so the placeholder has to be there at once
    // and not by way of a fetch.
    QVERIFY(app.inputRecordsProvider()->peek().hasData());
    QVERIFY(app.inputRecordsProvider()->peek().data.placeholder);
    QCOMPARE(page.inputModel()->index(0, 0).data().toString(), QStringLiteral("Input - add content to get started"));
    // A query set now does not touch the placeholder.
    app.queries().setQuery(QStringLiteral("q"));
    QVERIFY(app.inputRecordsProvider()->peek().data.placeholder);
    // The first edit of the input graph fetches for real; a failed fetch keeps what is shown
    // and says why.
    app.revisions().bump({service::Rev::InputGraph});
    // The page is watching, so the bump starts a fetch by itself. QTRY keeps the event loop
    // running until the failure arrives or the wait runs out.
    QTRY_VERIFY(app.inputRecordsProvider()->peek().hasError());
    // The placeholder's root row has to survive the failure; an emptied tree would give 0.
    QCOMPARE(page.inputModel()->rowCount(), 1);
    QVERIFY(page.inputTree()->busyText().contains(QStringLiteral("Could not list the records")));
  }

  // Showing and hiding the page attaches and drops its watch on the records cell, and an unwatched
  // cell does not fetch when it is invalidated.
  void aHiddenTreeFetchesOnlyWhenShownAgain() {
    app::AppState app(nullptr);
    workspace::RecordsPage page(pageDeps(app));
    page.show();
    QVERIFY(app.outputRecordsProvider()->listenerCount() > 0);
    page.hide();
    // Exactly zero, so the page was the only watcher; one forgotten watch would keep a hidden tree
    // fetching.
    QCOMPARE(app.outputRecordsProvider()->listenerCount(), 0);
    app.revisions().bump({service::Rev::OutputGraph});
    QVERIFY(app.outputRecordsProvider()->isStale());  // marked only: nothing was asked
    // A stale cell still holds its old answer, so the tree has something to show while it fetches
    // again.
    QVERIFY(app.outputRecordsProvider()->peek().hasData());
    page.show();
    // The mark is gone as soon as the page shows, because the new watch starts the build. The
    // outcome of that build can come later, hence the QTRY on the next line.
    QVERIFY(!app.outputRecordsProvider()->isStale());
    QTRY_VERIFY(app.outputRecordsProvider()->peek().hasError());  // fetched (and, unconnected, failed)
  }

  void tickingInTheViewFillsTheSelectionCell() {
    app::AppState app(nullptr);
    workspace::RecordsPage page(pageDeps(app));
    page.show();
    workspace::RecordTreeModel* model = page.inputModel();
    const QModelIndex root = model->index(0, 0);
    // Ticks through the model with the check state role, the same way in that a view uses when the
    // user clicks the box.
    QVERIFY(model->setData(root, Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(app.inputSelectionProvider()->value(), QList<int>{1});  // placeholder value
    // Clearing the tick has to empty the cell as well, or commands would go on acting on a record
    // that no longer looks chosen.
    QVERIFY(model->setData(root, Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(app.inputSelectionProvider()->value(), QList<int>{});
  }

  // The argument counts polls from 0: four waits of 100 ms, seven of 300 ms, then 1000 ms each.
  // The slow pace starts after 4 x 100 + 7 x 300 = 2500 ms of waiting, so short jobs are noticed
  // quickly.
  void pollSchedule() {
    const QList<int> expected{100, 100, 100, 100, 300, 300, 300, 300, 300, 300, 300, 1000, 1000};
    for (int n = 0; n < expected.size(); ++n) QCOMPARE(client::pollDelayMs(n), expected[n]);
    // Far along, the wait is still one second, so it neither grows further nor runs off the end of
    // a table.
    QCOMPARE(client::pollDelayMs(999), 1000);
  }

  // Three cases: a glyph with its own colour, a glyph without one, and kinds that have no icon at
  // all.
  void iconsPerKind() {
    using workspace::iconSpec;
    QCOMPARE(iconSpec(pb::RECORD_TYPE_DIRECTORY)->colour, std::optional<QColor>(QColor(0xFF, 0x7F, 0x3E)));
    // The spec exists but its colour is absent, which differs from the kinds below, where the spec
    // itself is missing.
    QVERIFY(!iconSpec(pb::RECORD_TYPE_FILE)->colour);
    QCOMPARE(iconSpec(pb::RECORD_TYPE_ARCHIVE_FILE)->colour, std::optional<QColor>(QColor(0x60, 0x4C, 0xC3)));
    QCOMPARE(iconSpec(pb::RECORD_TYPE_VIRTUAL_GROUPING)->glyph, app::Glyph::Grouping);
    QCOMPARE(iconSpec(pb::RECORD_TYPE_VIRTUAL_POINTER)->glyph, app::Glyph::Pointer);
    // Both functions must agree: no spec, and a null icon instead of a blank picture.
    for (auto none : {pb::RECORD_TYPE_ROOT, pb::RECORD_TYPE_SCHEMA, pb::RECORD_TYPE_VIRTUAL_ARCHIVE,
                      pb::RECORD_TYPE_UNSPECIFIED}) {
      QVERIFY(!iconSpec(none));
      QVERIFY(workspace::getIcon(none).isNull());
    }
  }

  void metadataRows() {
    QCOMPARE((details::ViewableMetadata{QStringLiteral("dc"), QStringLiteral("title"), {}, 0}).label(),
             QStringLiteral("title (dc)"));
    // Without a namespace the label is the bare name, with no empty brackets after it.
    QCOMPARE((details::ViewableMetadata{std::nullopt, QStringLiteral("size"), {}, 0}).label(), QStringLiteral("size"));
    QCOMPARE(details::labelWidth(0), 300);
    // The width does not fall steadily: 8 gives 172 and 9 gives 200, so both sides of that step
    // are pinned.
    QCOMPARE(details::labelWidth(8), 172);
    QCOMPARE(details::labelWidth(9), 200);
    // The container owns the nodes that Add() and add_children() return; the pointers below are
    // only for filling them in.
    google::protobuf::RepeatedPtrField<pb::Metadata> nodes;
    pb::Metadata* group = nodes.Add();
    group->mutable_field()->set_namespace_("sorrelby");
    group->mutable_field()->set_name("output_name");
    pb::Metadata* child = group->add_children();
    child->mutable_field()->set_name("leaf");
    child->mutable_field()->set_value("v");
    // One item comes back for each top node, with its children already beneath it, so the nested
    // leaf does not count towards the size.
    QList<QTreeWidgetItem*> items = details::addViewableChildren(nodes);
    QCOMPARE(items.size(), 1);
    QCOMPARE(items[0]->text(0), QStringLiteral("output_name (sorrelby)"));
    // The group has no value, so its second column stays empty instead of repeating something from
    // the child.
    QCOMPARE(items[0]->text(1), QString());
    QCOMPARE(items[0]->child(0)->text(0), QStringLiteral("leaf"));
    QCOMPARE(items[0]->child(0)->text(1), QStringLiteral("v"));
    // The items were never put into a tree widget, so the test has to delete them; each one
    // deletes its own children.
    qDeleteAll(items);
  }

  // The entries are computed from two lists, available and active, kept per definition type. The
  // test replaces the failed answers by hand and watches the joined cell follow.
  void definitionEntriesJoinBothLists() {
    service::Revisions revisions;
    settings::DefinitionLists lists(nullptr, revisions);
    settings::DefinitionEntriesCell* entries = lists.definitionsProvider(pb::DEFINITION_TYPE_VOCAB);
    // A watched cell rebuilds at once when its sources change, so this handle has to live to the
    // end for the peeks below to see the new values.
    state::Watch keep(entries, this, {});
    QVERIFY(entries->peek().hasError());  // no connection: the lists failed
    lists.availableDefinitionsProvider(pb::DEFINITION_TYPE_VOCAB)->setData({QStringLiteral("x"), QStringLiteral("y")});
    lists.activeDefinitionsProvider(pb::DEFINITION_TYPE_VOCAB)->setData({QStringLiteral("y")});
    QVERIFY(entries->peek().hasData());
    // The order follows the available list, and the flag says whether the name is in the active
    // one too: x is not, y is.
    QCOMPARE(entries->peek().data, (QList<settings::DefinitionEntry>{{"x", false}, {"y", true}}));
    // Filling the lists of one type must not make another type count as loaded.
    QVERIFY(!lists.loadedAvailable(pb::DEFINITION_TYPE_TABLE));
  }

  // A running checksum leaves the checksum commands on (a second selection may start); a
  // running commit greys Commit until it ends.
  void onlyExclusiveJobsGreyTheirCommands() {
    service::Revisions revisions;
    service::WorkspaceService service(nullptr, revisions);
    app::DialogHooks dialogs;
    workspace::SelectionCell selection;
    workspace::InputCommandBar input(service, [] { return pb::Scope{}; }, &selection, dialogs);
    workspace::OutputCommandBar output(service, [] { return pb::Scope{}; }, nullptr, dialogs);
    // Finds an action by its exact label, so renaming a command breaks the lookup. A miss gives
    // null, which the QVERIFY below catches before the pointer is used.
    auto find = [](QWidget* bar, const QString& text) -> QAction* {
      for (QAction* a : bar->findChildren<QAction*>())
        if (a->text() == text) return a;
      return nullptr;
    };
    QAction* sha = find(&input, "SHA256");
    QAction* commit = output.commitAction();
    QVERIFY(sha && commit);
    // Without a server a followed job stays running.
    service.followJob(5, pb::JOB_TYPE_SHA256, true);
    service.followJob(6, pb::JOB_TYPE_COMMIT, false);
    // Both jobs are running at this point, so the checksum command stays on in spite of a running
    // checksum and a running commit.
    QVERIFY(sha->isEnabled());
    QVERIFY(!commit->isEnabled());
  }

  // Position and length mark the faulty stretch of the query, counted from 0. A length of 0 is a
  // bare spot where something is missing. Rows that expect no message leave both at 0, and they
  // are not compared.
  void queryCheck_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("startOfMessage");  // "" when the query reads
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("length");
    QTest::newRow("empty") << "" << "" << 0 << 0;
    QTest::newRow("keyword") << "Extension=pdf,txt" << "" << 0 << 0;
    // The value of a namespaced field is free text, so the comma and the second equals sign are no
    // error.
    QTest::newRow("field, any value") << "pronom:id=x,y=z" << "" << 0 << 0;
    // The missing equals sign belongs after the last character, hence position 3 in a text of
    // three.
    QTest::newRow("no equals") << "pdf" << "a query is a key" << 3 << 0;
    // Keys are case sensitive: Extension is accepted above, while extension is marked over its
    // full nine characters.
    QTest::newRow("unknown key") << "extension=pdf" << "\"extension\" is not a key" << 0 << 9;
    QTest::newRow("no key") << "=pdf" << "the key before" << 0 << 0;
    QTest::newRow("no namespace") << ":id=x" << "the namespace" << 0 << 0;
    // The name is missing right after "pronom:", which is seven characters long.
    QTest::newRow("no field name") << "pronom:=x" << "the field name" << 7 << 0;
    // Only the bad item in the list is marked: "Size=" takes 5 characters and "10," takes 3, so
    // "ten" starts at 8.
    QTest::newRow("size not a number") << "Size=10,ten" << "\"ten\" is not a whole number" << 8 << 3;
    // Here "Sizes=" is 6, "<1KB" is 4 and the comma 1, which puts "big" at 11.
    QTest::newRow("size bucket") << "Sizes=<1KB,big" << "\"big\" is not a size group" << 11 << 3;
    // The month needs two digits, so the six characters after "Modified=" are marked; 2024-03 in
    // the next row reads.
    QTest::newRow("month") << "Modified=2024-3" << "\"2024-3\" is not a month" << 9 << 6;
    QTest::newRow("good month") << "Modified=2024-03,2023-12" << "" << 0 << 0;
  }
  void queryCheck() {
    QFETCH(QString, query);
    QFETCH(QString, startOfMessage);
    QFETCH(int, position);
    QFETCH(int, length);
    const auto problem = workspace::checkQuery(query);
    if (startOfMessage.isEmpty()) {
      // The message is read only when there is a problem, since there is nothing behind an empty
      // result.
      QVERIFY2(!problem, problem ? qPrintable(problem->message) : "");
      return;
    }
    // Leaves the test on failure, so the lines below can rely on a problem being there.
    QVERIFY(problem);
    // Only the start is compared, which leaves the rest of the wording free to change.
    QVERIFY2(problem->message.startsWith(startOfMessage), qPrintable(problem->message));
    QCOMPARE(problem->position, position);
    QCOMPARE(problem->length, length);
  }

  // Follows three jobs with no server behind them, so none of them can finish and the counts stay
  // put during the checks.
  void taskListCounts() {
    app::AppState app(nullptr);
    app.service().followJob(4, pb::JOB_TYPE_SHA256, true);
    app.service().followJob(5, pb::JOB_TYPE_MD5, true);
    app.service().followJob(6, pb::JOB_TYPE_COMMIT, false);  // followed over the tree, not listed
    QCOMPARE(app.taskListProvider()->value().first().type, pb::JOB_TYPE_MD5);  // newest first
    // The two checksum jobs count and the commit does not, because the last argument of followJob
    // kept it out of the list.
    QCOMPARE(app.runningTasksProvider()->value(), 2);
    // An id that was never followed answers false, just like job 4, which is still running;
    // neither is an error.
    QCOMPARE(app.taskCompletedProvider(-1)->value(), false);
    QCOMPARE(app.taskCompletedProvider(4)->value(), false);
  }

  // The socket lives in this folder, so its permissions decide which users can reach the server.
  // Three cases are tried: a new folder, an existing one that is too open, and a plain file in the
  // way.
  void workingFolderIsPrivate() {
    QTemporaryDir base;
    const client::WorkingFolder made = client::ensurePrivateFolder(base.path(), QStringLiteral("w"));
    QVERIFY2(!made.path.isEmpty(), qPrintable(made.error));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(made.path).constData(), &st), 0);
    // The mask removes the file type bits from st_mode and leaves the permissions: full access for
    // the owner, none for anyone else.
    QCOMPARE(int(st.st_mode & 0777), 0700);
    // An existing folder that others may enter is tightened.
    QVERIFY(QDir(base.path()).mkdir(QStringLiteral("open")));
    ::chmod(QFile::encodeName(base.path() + "/open").constData(), 0777);
    // An open folder is not refused; the call succeeds and the mode is checked again below, with
    // st filled afresh.
    QVERIFY(!client::ensurePrivateFolder(base.path(), QStringLiteral("open")).path.isEmpty());
    QCOMPARE(::stat(QFile::encodeName(base.path() + "/open").constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0700);
    // A file in the way is refused.
    QFile file(base.path() + "/file");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Failure shows as an empty path, so callers have to check the path before they use the
    // folder.
    QVERIFY(client::ensurePrivateFolder(base.path(), QStringLiteral("file")).path.isEmpty());
    QVERIFY(client::socketPath(made.path).endsWith(QStringLiteral("/w/sorrelby.sock")));

    // Each client process has a folder, and so a socket and a server, of its own.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(base.path()));
    const client::WorkingFolder own = client::workingFolder();
    // The process id in the name keeps two running clients apart, even when they share the same
    // runtime folder.
    QCOMPARE(own.path, base.path() + QStringLiteral("/sorrelby/window-%1").arg(QCoreApplication::applicationPid()));
  }
};

// Several tests create widgets, which need a QApplication; this macro makes one when Qt Widgets is
// in use. The moc file is included below because the Q_OBJECT class is declared in a source file
// and not in a header.
QTEST_MAIN(WorkspaceTest)
#include "workspace_test.moc"
