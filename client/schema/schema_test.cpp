// Field paths, the field-path cell, the "Schema" dialog's ticks, the data-entry scope and the
// load dialog: the rules that need no server.
#include <QtTest>
#include <QListView>
#include <QTreeWidget>

#include "dataentry/data_entry_pages.h"
#include "dataentry/query_scope.h"
#include "loaddialog/load_definition_dialog.h"
#include "schema/fieldpaths.h"
#include "schema/schema_dialog.h"
#include "schema/selection_path.h"

using namespace sorrelby;
namespace pb = sorrelby::v1;

namespace {

// Builds one metadata node with its children copied in. The namespace is set even when empty; the
// tests expect an empty one to come out as no namespace in a selection path.
pb::Metadata node(const char* ns, const char* name, const char* value = "", QList<pb::Metadata> children = {}) {
  pb::Metadata m;
  m.mutable_field()->set_namespace_(ns);
  m.mutable_field()->set_name(name);
  m.mutable_field()->set_value(value);
  for (const auto& c : children) *m.add_children() = c;
  return m;
}

// A cell that answers at once with `record`, or fails with `error`.
std::unique_ptr<details::RecordDetailsCell> recordCell(const pb::GetRecordResponse& record, QString error = {}) {
  // The build function answers before it returns, so a dialog made on this cell is already loaded
  // or failed when its constructor ends, and the tests need no event loop for it.
  return std::make_unique<details::RecordDetailsCell>([record, error](std::shared_ptr<details::RecordDetailsCell::Build> b) {
    if (!error.isEmpty()) b->fail(error);
    else b->resolve(record);
  });
}

// Gives a braced list the type SelectionPath, which neither QCOMPARE nor the stream into a data
// row can work out from bare braces.
schema::SelectionPath path(std::initializer_list<schema::SelectionTriple> triples) { return triples; }

}  // namespace

// QTest data columns need the type known to the meta-type system. The macro has to stand at global
// scope, before the first use.
Q_DECLARE_METATYPE(sorrelby::schema::SelectionPath)

class SchemaTest : public QObject {
  Q_OBJECT
 private slots:
  void fieldPathRoundTrip_data() {
    // The rows mix present and absent namespaces and indexes at depths of one and three, because
    // an absent part must come back absent and not as an empty string or 0.
    QTest::addColumn<schema::SelectionPath>("selection");
    QTest::newRow("one level, namespace and index") << path({{"dc", "title", 0}});
    QTest::newRow("no namespace, no index") << path({{std::nullopt, "size", std::nullopt}});
    QTest::newRow("three levels") << path({{"sorrelby", "hash", 1}, {std::nullopt, "sha256", 0}, {"x", "y", 3}});
  }
  void fieldPathRoundTrip() {
    QFETCH(schema::SelectionPath, selection);
    const pb::FieldPath fp = schema::toFieldPath(selection);
    QCOMPARE(fp.entries_size(), selection.size());
    for (int i = 0; i < fp.entries_size(); ++i) {
      // Compares presence on its own, since reading an unset protobuf field gives a default value
      // that would hide the difference.
      QCOMPARE(fp.entries(i).has_namespace_(), selection[i].ns.has_value());
      QCOMPARE(fp.entries(i).has_index(), selection[i].index.has_value());
      // A selection triple has just a namespace, a name and an index, so toFieldPath() must leave
      // the other conditions of an entry unset.
      QVERIFY(!fp.entries(i).has_value() && !fp.entries(i).has_contains());
    }
    QCOMPARE(schema::toSelection(fp), selection);
  }

  void occurrenceIndexesCountTheWholeTree() {
    // Two top-level nodes each with a child x: the children get 0 and 1, not 0 and 0.
    pb::GetRecordResponse record;
    *record.add_metadata() = node("", "a", "", {node("", "x", "1")});
    *record.add_metadata() = node("", "b", "", {node("", "x", "2")});
    auto cell = recordCell(record);
    schema::Fieldpaths fields;
    schema::SchemaDialog dialog(cell.get(), &fields);
    QVERIFY(dialog.isLoaded());
    QTreeWidget* tree = dialog.tree();
    // Top-level item 1 is b; its child is the second x in the whole tree, though the first one
    // under b.
    QTreeWidgetItem* secondX = tree->topLevelItem(1)->child(0);
    // Setting the state raises itemChanged just as a user's tick does, so toggled() has run when
    // this returns.
    secondX->setCheckState(0, Qt::Checked);
    QCOMPARE(dialog.selection(), (QList<schema::SelectionPath>{
                                     path({{std::nullopt, "b", 0}, {std::nullopt, "x", 1}})}));
  }

  // Three dialogs in turn work on one Fieldpaths: the first confirms, the second cancels and the
  // third opens on a path without indexes. What one dialog passes to the next goes through
  // `fields` alone.
  void ticksGiveTheColumnOrder() {
    pb::GetRecordResponse record;
    *record.add_metadata() = node("dc", "title");
    *record.add_metadata() = node("dc", "creator");
    *record.add_metadata() = node("", "parent", "", {node("", "child", "v")});
    auto cell = recordCell(record);
    schema::Fieldpaths fields;
    {
      schema::SchemaDialog dialog(cell.get(), &fields);
      // Ticked against tree order, creator before title, so the expected titles can only come from
      // the order of the ticks.
      dialog.itemNamed("creator")->setCheckState(0, Qt::Checked);
      dialog.itemNamed("title")->setCheckState(0, Qt::Checked);
      // A parent's tick is its own: the child is neither ticked nor chosen.
      dialog.itemNamed("parent")->setCheckState(0, Qt::Checked);
      QCOMPARE(dialog.itemNamed("child")->checkState(0), Qt::Unchecked);
      // Unticked again before confirming, so the parent must be missing from the columns below.
      dialog.itemNamed("parent")->setCheckState(0, Qt::Unchecked);
      dialog.confirm();
    }
    QCOMPARE(fields.asTitles(), (QStringList{"creator", "title"}));
    // The record has one creator, so its occurrence index is 0.
    QCOMPARE(fields.asSelection().first(), path({{"dc", "creator", 0}}));
    {
      // Reopened: the chosen nodes are ticked; unticking the first leaves one column.
      schema::SchemaDialog dialog(cell.get(), &fields);
      QCOMPARE(dialog.itemNamed("creator")->checkState(0), Qt::Checked);
      QCOMPARE(dialog.itemNamed("title")->checkState(0), Qt::Checked);
      QCOMPARE(dialog.itemNamed("parent")->checkState(0), Qt::Unchecked);
      // These two changes leave title, parent in the dialog's own list; `fields` must still hold
      // creator, title after reject().
      dialog.itemNamed("creator")->setCheckState(0, Qt::Unchecked);
      dialog.itemNamed("parent")->setCheckState(0, Qt::Checked);
      dialog.reject();  // cancel: nothing changes
    }
    QCOMPARE(fields.asTitles(), (QStringList{"creator", "title"}));
    // A path without indexes (as a layout may hold) matches no node.
    pb::FieldPath bare;
    // The node's path is dc, title, 0 and this one is dc, title with no index. The dialog compares
    // whole paths, so the two are not the same.
    bare.add_entries()->set_name("title");
    bare.mutable_entries(0)->set_namespace_("dc");
    fields.set(schema::FieldPathList{bare});
    schema::SchemaDialog dialog(cell.get(), &fields);
    QCOMPARE(dialog.itemNamed("title")->checkState(0), Qt::Unchecked);
  }

  void schemaDialogStates() {
    schema::Fieldpaths fields;
    // The cell fails at once, and the dialog must put "error: " before the reason.
    auto failing = recordCell({}, QStringLiteral("socket closed"));
    schema::SchemaDialog failed(failing.get(), &fields);
    QCOMPARE(failed.stateText(), QStringLiteral("error: socket closed"));
    // A build function that neither resolves nor fails leaves the cell waiting, which keeps the
    // dialog on its loading text.
    details::RecordDetailsCell never([](std::shared_ptr<details::RecordDetailsCell::Build>) {});
    schema::SchemaDialog loading(&never, &fields);
    QCOMPARE(loading.stateText(), QStringLiteral("loading..."));
  }

  void fieldpathsOperations() {
    // Starts with no list at all, which is not the same as an empty list; both lookups below must
    // cope with that.
    schema::Fieldpaths fields;
    QVERIFY(!fields.nth(0));
    QVERIFY(fields.asTitles().isEmpty());
    // The second path has two levels. A title is the last entry's name, so the column is called
    // md5 and not hash.
    fields.confirmSelection({path({{"dc", "title", 0}}), path({{"sorrelby", "hash", 0}, {std::nullopt, "md5", 0}})});
    QCOMPARE(fields.asTitles(), (QStringList{"title", "md5"}));
    QVERIFY(fields.nth(1));
    // Two paths make 0 and 1 the valid positions; -1 and 2 are the nearest ones outside.
    QVERIFY(!fields.nth(-1));
    QVERIFY(!fields.nth(2));
    // The request must carry the whole two-entry path but take the field's name from the last
    // entry only.
    const pb::UpdateFieldRequest r = schema::putValueRequest(7, *fields.nth(1), QStringLiteral("abc"));
    QCOMPARE(r.id(), 7);
    QVERIFY(r.overwrite());
    QCOMPARE(r.path().entries_size(), 2);
    QCOMPARE(r.field().namespace_(), std::string());  // the last entry has none
    QCOMPARE(r.field().name(), std::string("md5"));
    QCOMPARE(r.field().value(), std::string("abc"));
    // The spy is made after the first confirmation, so it counts only what follows. Converting the
    // paths to a selection and back must give equal paths, or set() would emit changed().
    QSignalSpy spy(&fields, &state::Cell::changed);
    fields.confirmSelection(fields.asSelection());  // the same paths: no change
    QCOMPARE(spy.count(), 0);
  }

  // In these rows the root counts only with the input graph, no record types and no query. The
  // rows break one of these conditions at a time, except "folders only", which breaks all three,
  // and the unknown choice, which breaks none.
  void filterValues_data() {
    QTest::addColumn<int>("graph");
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("query");  // "" for none
    QTest::addColumn<QList<int>>("typs");
    QTest::addColumn<int>("asInt");
    QTest::addColumn<bool>("countsRoot");
    QTest::newRow("files and folders") << int(pb::GRAPH_TYPE_INPUT) << 0 << "" << QList<int>{} << 0 << true;
    // Choice 1 covers four types, and their order matters because the test compares the lists as
    // they stand.
    QTest::newRow("files only") << int(pb::GRAPH_TYPE_INPUT) << 1 << ""
                                << QList<int>{pb::RECORD_TYPE_FILE, pb::RECORD_TYPE_VIRTUAL_FILE,
                                              pb::RECORD_TYPE_ARCHIVE_FILE, pb::RECORD_TYPE_ARCHIVE_ARCHIVE}
                                << 1 << false;
    QTest::newRow("folders only, output, query")
        << int(pb::GRAPH_TYPE_OUTPUT) << 2 << "Extension=jpg"
        << QList<int>{pb::RECORD_TYPE_DIRECTORY, pb::RECORD_TYPE_VIRTUAL_DIRECTORY, pb::RECORD_TYPE_ARCHIVE_DIRECTORY}
        << 2 << false;
    QTest::newRow("a query never counts the root") << int(pb::GRAPH_TYPE_INPUT) << 0 << "Extension=txt"
                                                   << QList<int>{} << 0 << false;
    QTest::newRow("removed items have no root") << int(pb::GRAPH_TYPE_UNLINKED) << 0 << "" << QList<int>{} << 0
                                                << false;
    // Choice 7 must act like choice 0: no types are set, it reads back as 0 and the root counts.
    QTest::newRow("unknown choice") << int(pb::GRAPH_TYPE_INPUT) << 7 << "" << QList<int>{} << 0 << true;
  }
  void filterValues() {
    QFETCH(int, graph);
    QFETCH(int, choice);
    QFETCH(QString, query);
    QFETCH(QList<int>, typs);
    QFETCH(int, asInt);
    QFETCH(bool, countsRoot);
    dataentry::QueryScope scope;
    // An empty column is passed as none, so that has_query() below can tell a scope without a
    // query from one with a query.
    scope.setFilterVals(pb::GraphType(graph), choice, query.isEmpty() ? std::nullopt : std::optional(query));
    const pb::Scope& s = scope.value();
    QCOMPARE(int(s.graph()), graph);
    QCOMPARE(QList<int>(s.typs().begin(), s.typs().end()), typs);
    QCOMPARE(s.has_query(), !query.isEmpty());
    // Turns the type list back into the choice number; the unknown choice 7 therefore comes back
    // as 0 and not as 7.
    QCOMPARE(scope.typsAsInt(), asInt);
    QCOMPARE(dataentry::countIncludesRoot(s), countsRoot);
  }

  void layoutWithFilesAndFoldersOpensAsFilesOnly() {
    dataentry::QueryScope scope;
    pb::Scope s;
    s.set_graph(pb::GRAPH_TYPE_INPUT);
    // A folder type next to a file type is neither the list of choice 1 nor that of choice 2. The
    // scope must still read back as 1, files only, and its types must not include the root.
    s.add_typs(pb::RECORD_TYPE_DIRECTORY);
    s.add_typs(pb::RECORD_TYPE_FILE);
    scope.set(s);
    QCOMPARE(scope.typsAsInt(), 1);
    QVERIFY(!scope.typsIncludeRoot());
  }

  void kindTexts() {
    QCOMPARE(dataentry::kindText(pb::RECORD_TYPE_DIRECTORY), QStringLiteral("folder"));
    // Of the types tried here only the plain directory reads "folder"; virtual and archive
    // directories are expected to read "file".
    for (auto t : {pb::RECORD_TYPE_FILE, pb::RECORD_TYPE_VIRTUAL_DIRECTORY, pb::RECORD_TYPE_ARCHIVE_DIRECTORY,
                   pb::RECORD_TYPE_ARCHIVE})
      QCOMPARE(dataentry::kindText(t), QStringLiteral("file"));
    // Rows count from 0 and pages from 1, with 50 rows to a page. Row 49 is the last of page 1 and
    // row 50 the first of page 2; row 119 is on page 119 / 50 + 1 = 3, at position 119 - 100 = 19.
    QCOMPARE(dataentry::pageOfRow(0), 1);
    QCOMPARE(dataentry::pageOfRow(49), 1);
    QCOMPARE(dataentry::pageOfRow(50), 2);
    QCOMPARE(dataentry::pageOfRow(119), 3);
    QCOMPARE(dataentry::positionInPage(119), 19);
  }

  void loadDialogTexts_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("empty");
    QTest::addColumn<QString>("error");
    QTest::newRow("table") << int(pb::DEFINITION_TYPE_TABLE) << "Load layout" << "No saved layouts"
                           << "Error loading layouts";
    QTest::newRow("checklist") << int(pb::DEFINITION_TYPE_CHECKLIST) << "Load checklist" << "No saved checklists"
                               << "Error loading checklists";
    // A kind without a case of its own in loadTexts() must get the general texts.
    QTest::newRow("other") << int(pb::DEFINITION_TYPE_VOCAB) << "Load definition" << "No saved definitions"
                           << "Error loading definitions";
  }
  void loadDialogTexts() {
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(QString, empty);
    QFETCH(QString, error);
    const loaddialog::LoadTexts texts = loaddialog::loadTexts(pb::DefinitionType(kind));
    QCOMPARE(texts.title, title);
    QCOMPARE(texts.empty, empty);
    QCOMPARE(texts.error, error);
    // The cell fails with "gone", yet the dialog must show the fixed error text of its kind and
    // not that reason.
    settings::LabelsCell failing([](std::shared_ptr<settings::LabelsCell::Build> b) { b->fail("gone"); });
    loaddialog::LoadDefinitionDialog dialog(pb::DefinitionType(kind), &failing);
    QCOMPARE(dialog.stateText(), error);
  }

  // Goes through choosing, a failed and a repeated load, a double click and an empty list. exec()
  // is not needed: the loader here reports back at once, so the result can be read straight after
  // confirm().
  void loadDialogChoosesOneLabel() {
    settings::LabelsCell labels([](std::shared_ptr<settings::LabelsCell::Build> b) {
      b->resolve({QStringLiteral("Batch 1"), QStringLiteral("Batch 2")});
    });
    loaddialog::LoadDefinitionDialog dialog(pb::DEFINITION_TYPE_CHECKLIST, &labels);
    QCOMPARE(dialog.labels(), (QStringList{"Batch 1", "Batch 2"}));
    QVERIFY(!dialog.selectedLabel());
    dialog.clickLabel("Batch 2");
    QCOMPARE(dialog.selectedLabel(), std::optional<QString>("Batch 2"));
    dialog.clickLabel("Batch 2");  // clicking the chosen label again clears it
    QVERIFY(!dialog.selectedLabel());
    dialog.clickLabel("Batch 1");
    // A failed load keeps the dialog open with nothing chosen; a good one closes it.
    bool succeed = false;
    QStringList asked;
    // `succeed` and `asked` are captured by reference, so the same loader can fail first and
    // succeed later, and both requests are recorded.
    dialog.setLoader([&](const QString& label, loaddialog::LoadDefinitionDialog::Finished finished) {
      asked.append(label);
      finished(succeed ? QString() : QStringLiteral("the server is not running"));
    });
    // Shown first, because the checks below tell an open dialog from a closed one by isVisible().
    dialog.show();
    dialog.confirm();
    QVERIFY(dialog.isVisible());
    QVERIFY(!dialog.chosenLabel());
    QCOMPARE(dialog.problemText(), QStringLiteral("Could not read Batch 1: the server is not running"));
    succeed = true;
    // The failed load left the choice in place, so confirming again asks for Batch 1 without a new
    // click.
    dialog.confirm();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.chosenLabel(), std::optional<QString>("Batch 1"));
    // Batch 1 twice means one loader call per confirm(), the failed one included.
    QCOMPARE(asked, (QStringList{"Batch 1", "Batch 1"}));

    // A double click chooses and confirms in one go.
    loaddialog::LoadDefinitionDialog quick(pb::DEFINITION_TYPE_CHECKLIST, &labels);
    quick.show();
    // The view must be laid out and on screen before visualRect() gives usable positions for the
    // mouse events.
    QVERIFY(QTest::qWaitForWindowExposed(&quick));
    auto* list = quick.findChild<QListView*>();
    const QRect second = list->visualRect(list->model()->index(1, 0));
    // What the desktop sends for a double click: a click, then the double click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    // Whatever the single clicks left chosen, the double click sets Batch 2 outright. This dialog
    // has no loader, so confirm() accepts at once.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second.center());
    QCOMPARE(quick.result(), int(QDialog::Accepted));
    QCOMPARE(quick.chosenLabel(), std::optional<QString>("Batch 2"));

    // Resolved without labels: the list has arrived but is empty, so the dialog must show the
    // empty text and not "Loading".
    settings::LabelsCell none([](std::shared_ptr<settings::LabelsCell::Build> b) { b->resolve({}); });
    loaddialog::LoadDefinitionDialog empty(pb::DEFINITION_TYPE_CHECKLIST, &none);
    QCOMPARE(empty.labels(), QStringList{});
    QCOMPARE(empty.stateText(), QStringLiteral("No saved checklists"));
    empty.show();
    // The rejected result is what tells the caller that there is no label to use.
    empty.confirm();  // nothing chosen: closes, loads nothing
    QCOMPARE(empty.result(), int(QDialog::Rejected));
    QVERIFY(!empty.chosenLabel());
  }
};

// Supplies main() with the application object the dialogs need. The .moc file is included after it
// because a Q_OBJECT class defined in a .cpp file needs its generated code in the same file.
QTEST_MAIN(SchemaTest)
#include "schema_test.moc"
