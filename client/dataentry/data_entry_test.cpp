// The data-entry page, its dialogs, the global metadata page and the record details against
// the real server: counts, lazy pages, the write-behind of typed text and what survives
// scrolling, column changes and failed writes; layouts saved and loaded.
#include <QtTest>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QComboBox>
#include <QClipboard>
#include <QUndoStack>
#include <QHeaderView>

#include "app/app_state.h"
#include "client/connection.h"
#include "dataentry/data_entry_page.h"
#include "dataentry/data_entry_table.h"
#include "dataentry/filter_dialog.h"
#include "dataentry/save_layout_dialog.h"
#include "details/record_details_dialog.h"
#include "globalmeta/global_page.h"
#include "loaddialog/load_definition_dialog.h"
#include "schema/schema_dialog.h"
#include "tests/real_server.h"

using namespace sorrelby;
namespace pb = sorrelby::v1;

namespace {

using testing::writeFile;

// An upper bound in milliseconds, not a delay: the waits that take it end as soon as their
// condition holds.
constexpr int kWait = 30000;
constexpr int kFilesA = 60;
constexpr int kFilesB = 70;
// 60 + 70 + 3 gives 133 rows. At 50 to a page that is three pages, and the last row, 132, is on
// page 132 / 50 + 1 = 3, which the scrolling tests count on.
constexpr int kRecords = kFilesA + kFilesB + 3;  // the files, their two folders and the added folder

// The value of the first node named `name` (any depth), or none.
std::optional<QString> findValue(const google::protobuf::RepeatedPtrField<pb::Metadata>& nodes, const std::string& name) {
  // A node is tested before its children, and its children before its next sibling. The namespace
  // is not compared, so of two fields with the same name the first in this order wins.
  for (const auto& n : nodes) {
    if (n.field().name() == name) return QString::fromStdString(n.field().value());
    if (auto v = findValue(n.children(), name)) return v;
  }
  return std::nullopt;
}

// A path of a single entry. No index is set on it, which schemaTicksBecomeColumnsInTickOrder
// relies on.
pb::FieldPath fieldPath(const char* ns, const char* name) {
  pb::FieldPath p;
  auto* e = p.add_entries();
  e->set_namespace_(ns);
  e->set_name(name);
  return p;
}

// Tests read this before a step and compare the difference afterwards, because earlier slots have
// sent calls through the same client.
int calls(client::RpcClient* rpc, const char* request) { return rpc->callsSent(request); }

}  // namespace

// All slots share one server, one application state and one page, and Qt Test runs them in the
// order they are declared. A slot therefore starts from the scope, columns and stored values that
// the slots before it left: typedTextSurvivesScrollingAndHiding, for one, types into the title
// column that aBurstOfTypingIsOneWriteHalfASecondLater set up. Moving a slot can change what the
// later ones see.
class DataEntryTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;
  // Members are destroyed in reverse order, so the page goes before the application state, that
  // before the connection, and the temporary directory goes last.
  std::unique_ptr<client::Connection> connection_;
  std::unique_ptr<app::AppState> app_;
  std::unique_ptr<dataentry::DataEntryPage> page_;

  client::RpcClient* rpc() const { return connection_->client(); }
  dataentry::DataEntryModel* model() const { return page_->model(); }
  QTableView* view() const { return page_->table()->view(); }

  // Turns the asynchronous call into a blocking one by running the event loop until the callback
  // has filled `got`. A failed reply leaves it empty, so the wait then runs its full length and
  // the result is none.
  std::optional<pb::GetRecordResponse> getRecord(int id) {
    std::optional<pb::GetRecordResponse> got;
    pb::GetRecordRequest request;
    request.set_id(id);
    rpc()->call<pb::GetRecordRequest, pb::GetRecordResponse>(
        &pb::SorrelbyService::Stub::async::GetRecord, request, nullptr,
        [&got](client::Reply<pb::GetRecordResponse> reply) {
          if (reply.ok()) got = reply.response;
        });
    if (!QTest::qWaitFor([&] { return got.has_value(); }, kWait)) return std::nullopt;
    return got;
  }
  // Every call asks the server again, so a QTRY macro around it polls what is stored, not what the
  // grid shows. None means no such field or no record; a field that was cleared gives an empty
  // string instead.
  std::optional<QString> fieldOf(int id, const char* name) {
    auto record = getRecord(id);
    return record ? findValue(record->metadata(), name) : std::nullopt;
  }
  // Opens the editor of a cell and types into it as a user would.
  void typeInto(const QModelIndex& index, const QString& text) {
    // The row has to be in view, since the table asks only for the pages of visible rows.
    view()->scrollTo(index);
    view()->setCurrentIndex(index);
    view()->edit(index);
    auto* editor = qobject_cast<QLineEdit*>(view()->indexWidget(index));
    if (!editor) editor = view()->viewport()->findChild<QLineEdit*>();
    QVERIFY(editor);
    // With the old text selected, the first key replaces it. The editor stays open afterwards, so
    // the caller chooses when to leave it with closeEditor.
    editor->selectAll();
    QTest::keyClicks(editor, text);
  }
  // Moving to another cell closes the editor, as a click elsewhere does.
  void closeEditor() { view()->setCurrentIndex(model()->index(0, 0)); }
  // toInt turns a missing value into 0, so a caller can tell a real record by its id.
  int recordOfRow(int row) { return model()->index(row, 0).data(dataentry::DataEntryModel::kRecordIdRole).toInt(); }

 private slots:
  void initTestCase() {
    const QString server = testing::realServerPath();
    // A skip in initTestCase skips the test slots as well, so a tree without the server does not
    // count as failed.
    if (server.isEmpty()) QSKIP("sorrelbyServer is not built in this tree");
    QVERIFY(dir_.isValid());
    // Set before the server and the application state are created, because a process that is
    // already running would not see the change.
    qputenv("SORRELBY_HOME", QFile::encodeName(dir_.path() + "/home"));
    const QString fixture = dir_.path() + "/fixture";
    // Files under a hold one byte and files under b two, which are the two sizes
    // recordDetailsShowKindPathAndSize accepts.
    for (int i = 0; i < kFilesA; ++i) QVERIFY(writeFile(fixture + QStringLiteral("/a/f%1.txt").arg(i), "a"));
    for (int i = 0; i < kFilesB; ++i) QVERIFY(writeFile(fixture + QStringLiteral("/b/g%1.txt").arg(i), "bb"));

    QString error;
    connection_ = testing::startRealServer(server, dir_.path() + "/work", kWait, &error);
    QVERIFY2(connection_, qPrintable(error));
    app_ = std::make_unique<app::AppState>(connection_->client());
    app_->setPollScale(0.3);

    page_ = std::make_unique<dataentry::DataEntryPage>(dataentry::DataEntryPageDeps{
        app_->service(), rpc(), app_->dataEntryProvider(), app_->countEntriesProvider(), app_->recordDetails(),
        app_->definitions()});
    // The height bounds the rows in view: 700 pixels hold at most 27 rows of 26. At the top these
    // lie within rows 0 to 49, page 1, and at the bottom of 133 rows they start at row 106 or
    // later, page 3. A much taller window would hold further pages and break the checks that
    // expect exactly one.
    page_->resize(1100, 700);
    page_->show();
    // An empty workspace: the invitation, no rows.
    QTRY_COMPARE_WITH_TIMEOUT(page_->table()->statusText(), QStringLiteral("Add content to get started"), kWait);

    // Empty until the answer arrives, so the wait can tell a pending request from one that was
    // refused.
    std::optional<bool> added;
    app_->service().addContent({fixture}, [&](const service::EditResult& r) { added = r.ok; });
    QTRY_VERIFY_WITH_TIMEOUT(added.has_value(), kWait);
    QVERIFY(*added);
  }

  void cleanupTestCase() {
    // The page goes first because it uses the application state's providers, then the state, which
    // uses the client. The connection object has to outlive both and is still needed to stop the
    // server.
    page_.reset();
    app_.reset();
    QVERIFY(testing::stopRealServer(connection_.get()));
  }

  void commandBarOffersFourCommands() {
    QStringList labels, tips;
    for (QAction* a : page_->commandBar()->actions()) {
      labels << a->text();
      tips << a->toolTip();
      QVERIFY(!a->icon().isNull());
    }
    // Whole lists are compared, so an extra action or a changed order fails as well as a wrong
    // label.
    QCOMPARE(labels, (QStringList{"Filter", "Choose fields", "Save layout", "Load layout"}));
    QCOMPARE(tips, (QStringList{"Choose a subset of records", "Define metadata columns", "Save table layout",
                                "Load table layout"}));
  }

  void rowsArriveAPageAtATimeAsTheyComeIntoView() {
    // The added content shows without any other step: the count followed the input graph.
    QTRY_COMPARE_WITH_TIMEOUT(model()->rowCount(), kRecords, kWait);
    QCOMPARE(model()->columnCount(), 2);
    QCOMPARE(model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Type"));
    QCOMPARE(model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Path"));
    QTRY_COMPARE_WITH_TIMEOUT(model()->pagesHeld(), QList<int>{1}, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!model()->index(0, 1).data().toString().isEmpty(), kWait);
    QCOMPARE(model()->index(0, 0).data().toString(), QStringLiteral("folder"));

    // Read after page 1 has arrived, so its request is not counted below.
    const int before = calls(rpc(), "ListRecordsRequest");
    view()->scrollToBottom();
    // Page 2 is never asked for: the table works out its rows in view only after the jump is done,
    // and by then rows 50 to 99 have been passed over.
    QTRY_COMPARE_WITH_TIMEOUT(model()->pagesHeld(), QList<int>{3}, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!model()->index(kRecords - 1, 1).data().toString().isEmpty(), kWait);
    // One ListRecords for the one page that came into view; page 1 was dropped.
    QCOMPARE(calls(rpc(), "ListRecordsRequest"), before + 1);
    QCOMPARE(model()->index(kRecords - 1, 0).data().toString(), QStringLiteral("file"));
    view()->scrollToTop();
    QTRY_COMPARE_WITH_TIMEOUT(model()->pagesHeld(), QList<int>{1}, kWait);
  }

  void countFollowsTheFilter_data() {
    QTest::addColumn<int>("graph");
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("rows");
    QTest::newRow("files and folders: the root is not a row") << int(pb::GRAPH_TYPE_INPUT) << 0 << "" << kRecords;
    QTest::newRow("files only") << int(pb::GRAPH_TYPE_INPUT) << 1 << "" << kFilesA + kFilesB;
    // The two folders a and b, and the added folder that holds them.
    QTest::newRow("folders only") << int(pb::GRAPH_TYPE_INPUT) << 2 << "" << 3;
    // The 130 files match and the three folders do not, so the count equals the matches although
    // the choice admits both kinds.
    QTest::newRow("a query: nothing taken off") << int(pb::GRAPH_TYPE_INPUT) << 0 << "Extension=txt"
                                                << kFilesA + kFilesB;
    QTest::newRow("removed items: none, never -1") << int(pb::GRAPH_TYPE_UNLINKED) << 0 << "" << 0;
    QTest::newRow("empty output graph") << int(pb::GRAPH_TYPE_OUTPUT) << 0 << "" << 0;
  }
  void countFollowsTheFilter() {
    QFETCH(int, graph);
    QFETCH(int, choice);
    QFETCH(QString, query);
    QFETCH(int, rows);
    // Through the dialog, as the user does it.
    auto* dialog = qobject_cast<dataentry::FilterDialog*>(page_->openFilter());
    QVERIFY(dialog);
    dialog->graphBox()->setCurrentIndex(dialog->graphBox()->findData(graph));
    // The choice is a position in the box: 0 for files and folders, 1 for files, 2 for folders.
    dialog->typsBox()->setCurrentIndex(choice);
    dialog->queryBox()->setText(query);
    dialog->confirm();
    QTRY_VERIFY_WITH_TIMEOUT(model()->status() != dataentry::DataEntryModel::Status::Loading, kWait);
    // The status alone is not enough, as the rows of the previous case may still be showing just
    // after the dialog is confirmed.
    QTRY_COMPARE_WITH_TIMEOUT(model()->rowCount(), rows, kWait);
    // The cases that expect 0 rows could otherwise pass on a failed count.
    QCOMPARE(model()->status() == dataentry::DataEntryModel::Status::Error, false);
    // Without rows there is no last row whose path could be waited for.
    if (rows == 0) return;
    view()->scrollToBottom();  // the last row is a row like the others
    QTRY_VERIFY_WITH_TIMEOUT(!model()->index(rows - 1, 1).data().toString().isEmpty(), kWait);
    view()->scrollToTop();
  }

  void filterDialogStartsFromTheScope() {
    // Set on the provider, not through the dialog, so the boxes can only have got these values by
    // reading the scope.
    app_->queryScopeProvider()->setFilterVals(pb::GRAPH_TYPE_OUTPUT, 2, QStringLiteral("Extension=jpg"));
    auto* dialog = qobject_cast<dataentry::FilterDialog*>(page_->openFilter());
    QCOMPARE(dialog->graphBox()->currentText(), QStringLiteral("Output Graph"));
    QCOMPARE(dialog->typsBox()->currentText(), QStringLiteral("Folders only"));
    QCOMPARE(dialog->queryBox()->text(), QStringLiteral("Extension=jpg"));
    QCOMPARE(dialog->queryBox()->placeholderText(), QStringLiteral("E.g. Extension=jpg"));
    dialog->queryBox()->clear();
    dialog->graphBox()->setCurrentIndex(0);
    dialog->typsBox()->setCurrentIndex(0);
    dialog->confirm();
    // A query that is present but empty would still make has_query true.
    QVERIFY(!app_->queryScopeProvider()->value().has_query());  // an emptied box: no query at all
    QTRY_COMPARE_WITH_TIMEOUT(model()->rowCount(), kRecords, kWait);
  }

  void aBurstOfTypingIsOneWriteHalfASecondLater() {
    app_->fieldpathsProvider()->set(schema::FieldPathList{fieldPath("dc", "title")});
    // The column is there at once, without a wait; its cells become editable only later, so the
    // next check on them waits.
    QCOMPARE(model()->columnCount(), 3);
    QCOMPARE(model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("title"));
    QTRY_VERIFY_WITH_TIMEOUT(model()->flags(model()->index(3, 2)) & Qt::ItemIsEditable, kWait);
    const int id = recordOfRow(3);
    // Record 2 is the output root that globalMetadataEditRoundTrip writes to, and 0 is what a
    // missing id reads as, so a row of added content has to lie above both.
    QVERIFY(id > 2);
    const int before = calls(rpc(), "UpdateFieldRequest");
    typeInto(model()->index(3, 2), QStringLiteral("abc"));
    // Three keys in one cell make one pending write: the count goes by cell, not by key.
    QCOMPARE(model()->pendingWrites(), 1);
    QCOMPARE(calls(rpc(), "UpdateFieldRequest"), before);  // nothing sent while typing
    QTRY_COMPARE_WITH_TIMEOUT(model()->pendingWrites(), 0, kWait);
    QCOMPARE(calls(rpc(), "UpdateFieldRequest"), before + 1);
    QTRY_COMPARE_WITH_TIMEOUT(fieldOf(id, "title"), std::optional<QString>("abc"), kWait);
    // Closed only now, so the write above was set off by the typing itself and not by leaving the
    // editor.
    closeEditor();
    QCOMPARE(model()->index(3, 2).data().toString(), QStringLiteral("abc"));
  }

  void typedTextSurvivesScrollingAndHiding() {
    QTRY_VERIFY_WITH_TIMEOUT(model()->flags(model()->index(4, 2)) & Qt::ItemIsEditable, kWait);
    const int id = recordOfRow(4);
    typeInto(model()->index(4, 2), QStringLiteral("kept"));
    closeEditor();
    // Scroll its page away and hide the page before the write is due.
    view()->scrollToBottom();
    // Page 1, which holds row 4, has been dropped at this point, so the typed text has to be kept
    // somewhere other than in the page's cell.
    QTRY_COMPARE_WITH_TIMEOUT(model()->pagesHeld(), QList<int>{3}, kWait);
    page_->hide();
    // Hiding the page reaches the table's hideEvent, which makes the model inactive.
    QVERIFY(!model()->active());
    QTRY_COMPARE_WITH_TIMEOUT(model()->pendingWrites(), 0, kWait);  // still written while hidden
    page_->show();
    view()->scrollToTop();
    QTRY_COMPARE_WITH_TIMEOUT(model()->index(4, 2).data().toString(), QStringLiteral("kept"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(fieldOf(id, "title"), std::optional<QString>("kept"), kWait);
  }

  void aColumnChangeSendsWhatStaysAndDropsWhatGoes() {
    app_->fieldpathsProvider()->set(schema::FieldPathList{fieldPath("dc", "title"), fieldPath("dc", "creator")});
    QTRY_VERIFY_WITH_TIMEOUT(model()->flags(model()->index(5, 3)) & Qt::ItemIsEditable, kWait);
    const int id = recordOfRow(5);
    // Written straight to the model, without an editor, so two cells can be pending at the same
    // time.
    QVERIFY(model()->setData(model()->index(5, 2), QStringLiteral("stays")));
    QVERIFY(model()->setData(model()->index(5, 3), QStringLiteral("goes")));
    QCOMPARE(model()->pendingWrites(), 2);
    const int before = calls(rpc(), "UpdateFieldRequest");
    // The creator column goes: its typing goes with it; the title is written at once, to the
    // title (not to whatever column now sits at its place).
    app_->fieldpathsProvider()->set(schema::FieldPathList{fieldPath("dc", "title")});
    // Compared without a wait: the title is sent inside set(), before the usual delay is over.
    QCOMPARE(model()->pendingWrites(), 0);
    QCOMPARE(calls(rpc(), "UpdateFieldRequest"), before + 1);
    QTRY_COMPARE_WITH_TIMEOUT(fieldOf(id, "title"), std::optional<QString>("stays"), kWait);
    // None, not an empty string: the creator field was never written.
    QCOMPARE(fieldOf(id, "creator"), std::nullopt);
  }

  void aFailedWriteMarksTheCellAndKeepsTheText() {
    // A service with no server: every write fails.
    service::WorkspaceService offline(nullptr, app_->revisions());
    // Reads still go through the shared providers and the live server; only the writes take the
    // offline service. The columns are those of the slot before, so column 2 is the title.
    dataentry::DataEntryModel model(app_->dataEntryProvider(), app_->countEntriesProvider(), offline);
    // There is no table around this model, so the test itself does what showEvent and
    // updateRowsInView would do.
    model.setActive(true);
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), kRecords, kWait);
    model.setRowsInView(0, 10);
    QTRY_VERIFY_WITH_TIMEOUT(model.flags(model.index(6, 2)) & Qt::ItemIsEditable, kWait);
    QVERIFY(model.setData(model.index(6, 2), QStringLiteral("typed")));
    QTRY_VERIFY_WITH_TIMEOUT(model.index(6, 2).data(dataentry::DataEntryModel::kFailedRole).toBool(), kWait);
    QCOMPARE(model.index(6, 2).data().toString(), QStringLiteral("typed"));
    QVERIFY(model.index(6, 2).data(Qt::ToolTipRole).toString().contains("not connected"));
  }

  void aSavedLayoutLoadsBackTheSameColumns() {
    app_->queryScopeProvider()->setFilterVals(pb::GRAPH_TYPE_INPUT, 1, std::nullopt);
    // Creator before title, the reverse of the earlier slots, so a layout that lost its column
    // order would be noticed.
    app_->fieldpathsProvider()->set(schema::FieldPathList{fieldPath("dc", "creator"), fieldPath("dc", "title")});
    auto* save = qobject_cast<dataentry::SaveLayoutDialog*>(page_->openSaveLayout());
    QVERIFY(save);
    // Read before the nameless confirm, so the count of one more at the end also shows that the
    // first attempt sent nothing.
    const int puts = calls(rpc(), "PutDefinitionRequest");
    save->confirm();  // no name: nothing happens
    QVERIFY(save->isVisible());
    save->nameBox()->setText(QStringLiteral("Batch 1"));
    // The dialog may be deleted when it closes. The pointer then turns null, and the wait accepts
    // that as well as a hidden dialog.
    QPointer<QDialog> saving(save);
    save->confirm();
    QTRY_VERIFY_WITH_TIMEOUT(!saving || !saving->isVisible(), kWait);
    QCOMPARE(calls(rpc(), "PutDefinitionRequest"), puts + 1);

    // Something else on screen, then load the layout back.
    app_->queryScopeProvider()->setFilterVals(pb::GRAPH_TYPE_INPUT, 0, std::nullopt);
    // Back to the two fixed columns, so the fields checked after loading can only come from the
    // saved layout.
    app_->fieldpathsProvider()->set(std::nullopt);
    QCOMPARE(model()->columnCount(), 2);
    auto* load = qobject_cast<loaddialog::LoadDefinitionDialog*>(page_->openLoadLayout());
    QVERIFY(load);
    QTRY_VERIFY_WITH_TIMEOUT(load->labels().contains(QStringLiteral("Batch 1")), kWait);
    load->clickLabel(QStringLiteral("Batch 1"));
    QPointer<QDialog> loading(load);
    load->confirm();
    QTRY_VERIFY_WITH_TIMEOUT(!loading || !loading->isVisible(), kWait);
    QCOMPARE(app_->fieldpathsProvider()->asTitles(), (QStringList{"creator", "title"}));
    // The scope comes back with the columns: 1 is files only, hence 130 rows and not 133.
    QCOMPARE(app_->queryScopeProvider()->typsAsInt(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(model()->rowCount(), kFilesA + kFilesB, kWait);
    QCOMPARE(model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("creator"));
    QCOMPARE(model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("title"));
  }

  void schemaTicksBecomeColumnsInTickOrder() {
    auto* dialog = qobject_cast<schema::SchemaDialog*>(page_->openChooseFields());
    QVERIFY(dialog);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->isLoaded(), kWait);
    // The schema record always holds the system's own name field.
    QTreeWidgetItem* name = dialog->itemNamed(QStringLiteral("input_name"));
    QVERIFY(name);
    QCOMPARE(name->text(0), QStringLiteral("input_name (sorrelby)"));
    // The loaded layout's paths carry no indexes, so nothing is ticked; a tick appends.
    QCOMPARE(name->checkState(0), Qt::Unchecked);
    name->setCheckState(0, Qt::Checked);
    dialog->confirm();
    // The new field comes after the two that were already chosen, whatever its place in the tree.
    QCOMPARE(app_->fieldpathsProvider()->asTitles(), (QStringList{"creator", "title", "input_name"}));
    QTRY_COMPARE_WITH_TIMEOUT(model()->headerData(4, Qt::Horizontal).toString(), QStringLiteral("input_name"), kWait);
    // The loaded layout left the scope at files only, so row 0 is a file and its name ends in
    // .txt.
    QTRY_VERIFY_WITH_TIMEOUT(model()->index(0, 4).data().toString().endsWith(QStringLiteral(".txt")), kWait);
  }

  void globalMetadataEditRoundTrip() {
    // The output root holds the output directory (system field) and one descriptive field.
    std::optional<bool> done;
    app_->service().setOutputDirectory(dir_.path() + "/out", [&](const service::EditResult& r) { done = r.ok; });
    QTRY_VERIFY_WITH_TIMEOUT(done.has_value() && *done, kWait);
    // Without this the second wait would end at once on the answer to the first request.
    done.reset();
    app_->service().updateField(schema::putValueRequest(2, fieldPath("dc", "title"), QStringLiteral("Transfer")),
                                [&](const service::EditResult& r) { done = r.ok; });
    QTRY_VERIFY_WITH_TIMEOUT(done.has_value() && *done, kWait);

    globalmeta::GlobalPage global(app_->globalMetadataProvider(), app_->service());
    global.resize(800, 500);
    global.show();
    QTRY_VERIFY_WITH_TIMEOUT(global.showsTree(), kWait);
    globalmeta::GlobalMetadataModel* model = global.model();
    QCOMPARE(model->rowCount(), 1);  // the sorrelby node is not shown
    QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("title (dc)"));
    QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("Transfer"));

    const int before = calls(rpc(), "UpdateFieldRequest");
    const QModelIndex value = model->index(0, 1);
    global.view()->edit(value);
    auto* editor = global.view()->viewport()->findChild<QLineEdit*>();
    QVERIFY(editor);
    // Moves the cursor to the end and drops any selection, so the keys are added after "Transfer"
    // and do not replace it.
    editor->end(false);
    QTest::keyClicks(editor, QStringLiteral(" 2026"));
    QCOMPARE(model->pendingWrites(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(model->pendingWrites(), 0, kWait);
    // Five keys, one call: the writes are gathered here as they are in the data-entry grid.
    QCOMPARE(calls(rpc(), "UpdateFieldRequest"), before + 1);
    QTRY_COMPARE_WITH_TIMEOUT(fieldOf(2, "title"), std::optional<QString>("Transfer 2026"), kWait);
    // The editor was never closed, so this reads the same widget after the write and the fetch
    // that follows it.
    QCOMPARE(editor->text(), QStringLiteral("Transfer 2026"));  // the refetch left the editor alone
  }

  void recordDetailsShowKindPathAndSize() {
    app_->queryScopeProvider()->setFilterVals(pb::GRAPH_TYPE_INPUT, 1, std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(recordOfRow(0) > 2, kWait);
    const int id = recordOfRow(0);
    details::RecordDetailsDialog dialog(app_->recordDetailsProvider(id));
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isLoaded(), kWait);
    QCOMPARE(dialog.typeText(), QStringLiteral("RECORD_TYPE_FILE"));
    QVERIFY(dialog.pathText().endsWith(QStringLiteral(".txt")));
    QVERIFY(dialog.sizeText() == QStringLiteral("1") || dialog.sizeText() == QStringLiteral("2"));
  }

  void tsvReadsAndWritesSpreadsheetText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<QStringList>>("cells");
    QTest::addColumn<QString>("written");  // what toTsv gives back for the cells
    QTest::newRow("plain") << "a\tb\nc\td\n" << QList<QStringList>{{"a", "b"}, {"c", "d"}} << "a\tb\nc\td\n";
    // Rows are not padded, so the second has one cell. Written back, they end in a plain newline,
    // the last one too.
    QTest::newRow("no final newline, CRLF rows")
        << "a\tb\r\nc" << QList<QStringList>{{"a", "b"}, {"c"}} << "a\tb\nc\n";
    // The outer quotes go and each doubled quote becomes one, so the first cell reads say "hi".
    // The tab at the end of the last row leaves an empty second cell, which is kept.
    QTest::newRow("quotes, tabs and newlines in values")
        << "\"say \"\"hi\"\"\"\t\"x\ty\"\n\"two\nlines\"\t\n"
        << QList<QStringList>{{"say \"hi\"", "x\ty"}, {"two\nlines", ""}}
        << "\"say \"\"hi\"\"\"\t\"x\ty\"\n\"two\nlines\"\t\n";
    // A quote opens a quoted value only at the start of a cell; after the 5 it is an ordinary
    // character.
    QTest::newRow("a quote inside a value is read as typed, written quoted")
        << "5\" disk\n" << QList<QStringList>{{"5\" disk"}} << "\"5\"\" disk\"\n";
    QTest::newRow("empty cells keep their places") << "\t\tz\n" << QList<QStringList>{{"", "", "z"}} << "\t\tz\n";
    // Empty text is no rows at all, not one row with an empty cell.
    QTest::newRow("nothing") << "" << QList<QStringList>{} << "";
  }

  void tsvReadsAndWritesSpreadsheetText() {
    QFETCH(QString, text);
    QFETCH(QList<QStringList>, cells);
    QFETCH(QString, written);
    QCOMPARE(dataentry::fromTsv(text), cells);
    // Written from the expected cells and compared with its own column, because text with CRLF or
    // unquoted quotes does not come back unchanged.
    QCOMPARE(dataentry::toTsv(cells), written);
  }

  // Copy, paste (over rows out of view), fill down and clear by key presses on the grid, each
  // one step in the undo history.
  void spreadsheetEditingThroughKeys() {
    app_->queryScopeProvider()->setFilterVals(pb::GRAPH_TYPE_INPUT, 1, std::nullopt);
    app_->fieldpathsProvider()->set(schema::FieldPathList{fieldPath("dc", "title"), fieldPath("dc", "creator")});
    view()->scrollToTop();
    QTRY_VERIFY_WITH_TIMEOUT(model()->flags(model()->index(20, 3)) & Qt::ItemIsEditable, kWait);
    // Key presses need the grid to have the focus, and a widget gets that only in the active
    // window.
    QApplication::setActiveWindow(page_.get());
    view()->setFocus();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(view()), kWait);
    auto key = [&](int k, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
      QTest::keyClick(view(), Qt::Key(k), mods);
    };
    // The current cell is set to the top left first; ClearAndSelect then replaces the selection
    // that this made with the whole rectangle.
    auto select = [&](int top, int left, int bottom, int right) {
      view()->setCurrentIndex(model()->index(top, left));
      view()->selectionModel()->select(QItemSelection(model()->index(top, left), model()->index(bottom, right)),
                                       QItemSelectionModel::ClearAndSelect);
    };
    QUndoStack* history = app_->history().stack();

    // A spreadsheet's text: quotes and tabs inside values; 60 rows, so pages out of view too.
    QString sheet = QStringLiteral("\"Letter \"\"A\"\"\"\t\"Smith\tJones\"\r\n");
    // Row i of the text lands on table row 20 + i, so t59 and c59 end up on row 79. The first 30
    // rows fall on page 1 (rows 20 to 49) and the other 30 on page 2 (rows 50 to 79), which is not
    // in view when pasting.
    for (int i = 1; i < 60; ++i) sheet += QStringLiteral("t%1\tc%1\r\n").arg(i);
    QGuiApplication::clipboard()->setText(sheet);
    // Earlier slots may have left titles here, so the values are noted now and the undo is checked
    // against them.
    const std::optional<QString> title20 = fieldOf(recordOfRow(20), "title"), title23 = fieldOf(recordOfRow(23), "title");
    // A single selected cell is enough: the paste spreads over 60 rows and 2 columns from there.
    select(20, 2, 20, 2);
    key(Qt::Key_V);
    const int first = recordOfRow(20);
    QTRY_COMPARE_WITH_TIMEOUT(fieldOf(first, "title"), std::optional<QString>("Letter \"A\""), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(fieldOf(first, "creator"), std::optional<QString>("Smith\tJones"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(model()->pendingWrites(), 0, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(history->undoText(), QStringLiteral("Paste"), kWait);
    view()->scrollTo(model()->index(79, 3));  // a page that was out of view when pasted
    QTRY_COMPARE_WITH_TIMEOUT(model()->index(79, 3).data().toString(), QStringLiteral("c59"), kWait);
    const int last = recordOfRow(79);
    QTRY_COMPARE_WITH_TIMEOUT(fieldOf(last, "title"), std::optional<QString>("t59"), kWait);
    view()->scrollToTop();

    // Copy gives the same text back (values with tabs quoted again).
    select(20, 2, 21, 3);
    // The grid has been scrolled away and back, so the page may have to be fetched again before
    // there is anything to copy.
    QTRY_VERIFY_WITH_TIMEOUT(model()->index(21, 3).data().toString() == QStringLiteral("c1"), kWait);
    key(Qt::Key_C);
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(),
                              QStringLiteral("\"Letter \"\"A\"\"\"\t\"Smith\tJones\"\nt1\tc1\n"), kWait);

    // Fill down repeats the top row; Delete clears.
    select(20, 2, 23, 2);
    key(Qt::Key_D);
    QTRY_COMPARE_WITH_TIMEOUT(fieldOf(recordOfRow(23), "title"), std::optional<QString>("Letter \"A\""), kWait);
    // Only the title column was selected, so the creator on row 23 is still the c3 that the paste
    // put there.
    QCOMPARE(fieldOf(recordOfRow(23), "creator"), std::optional<QString>("c3"));
    QTRY_COMPARE_WITH_TIMEOUT(history->undoText(), QStringLiteral("Fill down"), kWait);
    select(22, 2, 22, 3);
    key(Qt::Key_Delete, Qt::NoModifier);
    // Clearing stores an empty value; the field itself remains, which is why this is not none.
    QTRY_COMPARE_WITH_TIMEOUT(fieldOf(recordOfRow(22), "creator"), std::optional<QString>(""), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(history->undoText(), QStringLiteral("Clear"), kWait);

    // Undone step by step: the clear, the fill, the paste.
    const int steps = history->index();
    // The three steps are undone without waiting in between; the wait that follows lets all of
    // them finish before anything is compared.
    for (int i = 0; i < 3; ++i) history->undo();
    QTRY_COMPARE_WITH_TIMEOUT(app_->history().waiting(), 0, kWait);
    QCOMPARE(history->index(), steps - 3);
    QCOMPARE(fieldOf(first, "title"), title20);
    QCOMPARE(fieldOf(recordOfRow(23), "title"), title23);
    QCOMPARE(fieldOf(last, "creator"), std::nullopt);
    // Row 22 went from none to c2 by the paste and to empty by the clear. Undoing the clear brings
    // c2 back, and undoing the paste removes the field altogether.
    QCOMPARE(fieldOf(recordOfRow(22), "creator"), std::nullopt);
  }

  // Header clicks sort on the server: ascending, descending, then the tree's order again; each
  // click fetches only the page in view. A row typed into is the record it shows.
  void headerClicksSortOnTheServer() {
    app_->queryScopeProvider()->setFilterVals(pb::GRAPH_TYPE_INPUT, 1, std::nullopt);
    app_->fieldpathsProvider()->set(schema::FieldPathList{fieldPath("dc", "subject")});
    view()->scrollToTop();
    QTRY_VERIFY_WITH_TIMEOUT(model()->flags(model()->index(2, 2)) & Qt::ItemIsEditable, kWait);
    QHeaderView* header = view()->horizontalHeader();
    auto click = [&](int column) {
      // 20 pixels into the section, away from the edge where a press would start to resize the
      // column.
      QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                        QPoint(header->sectionViewportPosition(column) + 20, header->height() / 2));
    };
    // Keeps the last two parts of the path, such as a/f10.txt, because the temporary directory
    // differs from run to run.
    auto pathOf = [&](int row) { return model()->index(row, 1).data().toString().section('/', -2); };
    QCOMPARE(pathOf(2), QStringLiteral("a/f10.txt"));  // tree order: names byte by byte

    struct Step {
      QString row0, row2;
      int sorted;
      Qt::SortOrder order;
    };
    // Sorted by path, digits count as numbers, so row 2 is f2 where the tree order has f10.
    // Descending starts at g69, which puts g67 on row 2. The third click takes the sort off again.
    const Step steps[] = {{"a/f0.txt", "a/f2.txt", 1, Qt::AscendingOrder},
                          {"b/g69.txt", "b/g67.txt", 1, Qt::DescendingOrder},
                          {"a/f0.txt", "a/f10.txt", -1, Qt::AscendingOrder}};
    view()->clearSelection();
    for (const Step& s : steps) {
      const int before = calls(rpc(), "ListRecordsRequest");
      click(1);
      QVERIFY(!view()->selectionModel()->hasSelection());  // sorting selects nothing to clear
      QCOMPARE(model()->sortColumn(), s.sorted);
      QCOMPARE(model()->sortOrder(), s.order);
      QCOMPARE(header->isSortIndicatorShown(), s.sorted >= 0);
      if (s.sorted >= 0) QCOMPARE(header->sortIndicatorOrder(), s.order);
      QTRY_COMPARE_WITH_TIMEOUT(pathOf(2), s.row2, kWait);
      QCOMPARE(pathOf(0), s.row0);
      QCOMPARE(model()->rowCount(), kFilesA + kFilesB);
      // One request for each page held, so a sort does not walk through the whole list.
      QCOMPARE(calls(rpc(), "ListRecordsRequest"), before + int(model()->pagesHeld().size()));
    }

    // Sorted by the field: the row typed into is the record whose path it shows, and the
    // value moves the row to where its new value sorts (empty values last).
    click(2);
    QTRY_VERIFY_WITH_TIMEOUT(model()->flags(model()->index(7, 2)) & Qt::ItemIsEditable, kWait);
    const QString path = model()->index(7, 1).data().toString();
    const int id = recordOfRow(7);
    // No other record is expected to have a subject, so a filled one sorts ahead of all the empty
    // ones and the record moves from row 7 to row 0.
    typeInto(model()->index(7, 2), QStringLiteral("Aardvark"));
    closeEditor();
    QTRY_COMPARE_WITH_TIMEOUT(fieldOf(id, "subject"), std::optional<QString>("Aardvark"), kWait);
    // The path shown on row 7 before the edit belongs to the record that was written, so row and
    // id agreed while sorted.
    QCOMPARE(getRecord(id)->path(), path.toStdString());
    QTRY_COMPARE_WITH_TIMEOUT(recordOfRow(0), id, kWait);
    QCOMPARE(model()->index(0, 2).data().toString(), QStringLiteral("Aardvark"));
    click(2);  // descending: the empty values still come after it
    QCOMPARE(model()->sortOrder(), Qt::DescendingOrder);
    QTRY_COMPARE_WITH_TIMEOUT(model()->index(0, 2).data().toString(), QStringLiteral("Aardvark"), kWait);
    QCOMPARE(recordOfRow(0), id);
    // The third click on the column ends the sort, so the table is back in the tree's order.
    click(2);
  }
};

// Supplies a main that creates the application and runs the slots. The moc include after it is
// needed because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(DataEntryTest)
#include "data_entry_test.moc"
