// The tree model alone: the tick rules and check states as a table of cases, the selection it
// writes, lazy children, and a refetch that keeps ticks, expansion (persistent indexes) and
// rows by record id. Also the listing decoder against protobuf's own encoding.
#include <QtTest>
#include <QAbstractItemModelTester>
#include <QFont>

#include "service/revisions.h"
#include "workspace/provider/workspace_provider.h"
#include "workspace/tree/listing_decoder.h"
#include "workspace/tree/record_tree_model.h"

using namespace sorrelby;
using namespace sorrelby::workspace;
namespace pb = sorrelby::v1;

namespace {

// A listing: {id, name, children}.
struct N {
  int id;
  QList<N> children;
  bool deleted = false;
};

void fill(pb::ListRecordsResponse* r, const N& n) {
  r->set_id(n.id);
  r->set_typ(n.children.isEmpty() ? pb::RECORD_TYPE_FILE : pb::RECORD_TYPE_DIRECTORY);
  r->set_name(std::to_string(n.id));
  if (n.deleted) r->set_deleted(true);
  for (const N& c : n.children) fill(r->add_children(), c);
}

SnapshotPtr snapshotOf(const N& root) {
  pb::ListRecordsResponse r;
  fill(&r, root);
  QString error;
  auto s = decodeListing(r.SerializeAsString(), &error);
  if (!s) qFatal("decode failed: %s", qPrintable(error));
  return s;
}

// root 1 > folder 10 > (file 11, file 12), folder 20 > file 21
const N kTree{1, {{10, {{11, {}}, {12, {}}}}, {20, {{21, {}}}}}};
// The same with file 12 and folder 20 (with file 21) marked deleted.
const N kDeletedTree{1, {{10, {{11, {}}, {12, {}, true}}}, {20, {{21, {}, true}}, true}}};

// A records cell the test answers itself, and a model over it.
struct Fixture {
  service::Revisions revisions;
  QueryCell query;
  SelectionCell selection;
  InputRecords cell{nullptr, &query, revisions};
  std::unique_ptr<RecordTreeModel> model;

  explicit Fixture(bool countPartial, SnapshotPtr first = snapshotOf(kTree)) {
    RecordTreeModel::Options options;
    options.countPartial = countPartial;
    options.minUpdateIntervalMs = 0;
    options.fetchBatch = 2;
    model = std::make_unique<RecordTreeModel>(&cell, &selection, options);
    model->setActive(true);  // placeholder first
    cell.setData(TreeListing{std::move(first), false});
  }
  QModelIndex at(int id) { return model->indexOfRecord(id); }
  void tick(int id, Qt::CheckState s = Qt::Checked) { QVERIFY(model->setData(at(id), int(s), Qt::CheckStateRole)); }
  QString states() {
    QString out;
    for (int id : {1, 10, 11, 12, 20, 21}) {
      const Qt::CheckState s = model->checkState(id);
      out += s == Qt::Checked ? 'x' : s == Qt::PartiallyChecked ? '~' : '.';
    }
    return out;
  }
};

}  // namespace

class RecordTreeModelTest : public QObject {
  Q_OBJECT
 private slots:
  void ticks_data() {
    QTest::addColumn<QString>("steps");       // "+id" ticks, "-id" unticks, in order
    QTest::addColumn<QString>("states");      // 1 10 11 12 20 21: x ticked, ~ partly, . not
    QTest::addColumn<QList<int>>("input");    // selection of the input tree
    QTest::addColumn<QList<int>>("output");   // selection of the output tree
    QTest::newRow("a file marks its ancestors partly") << "+11" << "~~x..." << QList<int>{1, 10, 11}
                                                       << QList<int>{11};
    QTest::newRow("all files of a folder tick it") << "+11 +12" << "~xxx.." << QList<int>{1, 10, 11, 12}
                                                   << QList<int>{10, 11, 12};
    QTest::newRow("a folder ticks its subtree") << "+10" << "~xxx.." << QList<int>{1, 10, 11, 12}
                                                << QList<int>{10, 11, 12};
    QTest::newRow("the root ticks everything, in walk order")
        << "+1" << "xxxxxx" << QList<int>{1, 10, 20, 11, 12, 21} << QList<int>{1, 10, 20, 11, 12, 21};
    QTest::newRow("unticking a child leaves its parent partly") << "+1 -21" << "~xxx.." << QList<int>{1, 10, 11, 12}
                                                                << QList<int>{10, 11, 12};
    QTest::newRow("unticking the last ticked clears the branch") << "+1 -21 -10" << "......" << QList<int>{}
                                                                 << QList<int>{};
    QTest::newRow("ticking a partly ticked folder ticks it whole") << "+11 +10" << "~xxx.." << QList<int>{1, 10, 11, 12}
                                                                   << QList<int>{10, 11, 12};
    QTest::newRow("partly ticked counts as ticked when set") << "+11 ~1" << "xxxxxx"
                                                             << QList<int>{1, 10, 20, 11, 12, 21}
                                                             << QList<int>{1, 10, 20, 11, 12, 21};
  }
  void ticks() { checkTicks(kTree); }

  // Deleted files go to the output only when ticked themselves (or with a deleted folder).
  void deletedRecordsOnlyWhenTickedThemselves_data() {
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("states");
    QTest::addColumn<QList<int>>("input");
    QTest::addColumn<QList<int>>("output");
    QTest::newRow("a folder's tick passes over a deleted file") << "+10" << "xxx..." << QList<int>{1, 10, 11}
                                                                << QList<int>{1, 10, 11};
    QTest::newRow("and the root's over a deleted folder") << "+1" << "xxx..." << QList<int>{1, 10, 11}
                                                           << QList<int>{1, 10, 11};
    QTest::newRow("a deleted file ticked itself") << "+12" << "~~.x.." << QList<int>{1, 10, 12} << QList<int>{12};
    QTest::newRow("a deleted folder takes its contents") << "+20" << "~...xx" << QList<int>{1, 20, 21}
                                                         << QList<int>{20, 21};
    QTest::newRow("unticking a deleted file keeps its folder ticked")
        << "+1 +12 -12" << "xxx..." << QList<int>{1, 10, 11} << QList<int>{1, 10, 11};
  }
  void deletedRecordsOnlyWhenTickedThemselves() {
    checkTicks(kDeletedTree);
    Fixture f(true, snapshotOf(kDeletedTree));
    QVERIFY(f.at(12).data(Qt::FontRole).value<QFont>().italic());
    QVERIFY(f.at(12).data(Qt::ToolTipRole).toString().contains(QStringLiteral("deleted")));
    QVERIFY(f.at(11).data(Qt::FontRole).isNull());
    QCOMPARE(f.at(12).data(RecordTreeModel::RecordTypeRole).toInt(), int(pb::RECORD_TYPE_FILE));
  }

  void rolesAndLazyChildren() {
    Fixture f(true);
    const QModelIndex root = f.model->index(0, 0);
    QCOMPARE(root.data().toString(), QStringLiteral("1"));
    QVERIFY(root.data(Qt::DecorationRole).isNull());  // roots carry no icon
    QVERIFY(f.model->flags(root) & Qt::ItemIsUserCheckable);
    // The root shows its first batch of children at once; deeper ones appear when asked for.
    QCOMPARE(f.model->rowCount(root), 2);
    const QModelIndex folder = f.model->index(0, 0, root);
    QCOMPARE(f.model->rowCount(folder), 0);
    QVERIFY(f.model->hasChildren(folder));
    QVERIFY(f.model->canFetchMore(folder));
    f.model->fetchMore(folder);
    QCOMPARE(f.model->rowCount(folder), 2);
    QVERIFY(!f.model->canFetchMore(folder));
    QCOMPARE(folder.data(RecordTreeModel::RecordIdRole).toInt(), 10);
    QCOMPARE(folder.data(RecordTreeModel::RecordTypeRole).toInt(), int(pb::RECORD_TYPE_DIRECTORY));
    QVERIFY(!folder.data(Qt::DecorationRole).isNull());
    QCOMPARE(f.model->parent(folder), root);
    QCOMPARE(f.model->rowCount(f.model->index(1, 0, root)), 0);
    QVERIFY(f.at(21).isValid());  // adds the rows above it
    QCOMPARE(f.at(21).row(), 0);
    QCOMPARE(f.model->index(1, 0, root).data(RecordTreeModel::RecordIdRole).toInt(), 20);
    // And the whole model holds up to Qt's own checks (which fetch everything).
    QAbstractItemModelTester tester(f.model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
  }

  void refetchKeepsTicksRowsAndIndexesById() {
    Fixture f(true);
    f.tick(11);
    f.tick(21);
    const QPersistentModelIndex folder20(f.at(20));
    const QPersistentModelIndex file21(f.at(21));
    QCOMPARE(folder20.row(), 1);
    // The server now lists a new folder 30 first, 10 lost file 12, and 20 gained file 22.
    f.cell.setData(TreeListing{snapshotOf({1, {{30, {{31, {}}}}, {10, {{11, {}}}}, {20, {{21, {}}, {22, {}}}}}}), false});
    QVERIFY(folder20.isValid());
    QCOMPARE(folder20.row(), 2);
    QCOMPARE(folder20.data(RecordTreeModel::RecordIdRole).toInt(), 20);
    QVERIFY(file21.isValid());
    QCOMPARE(file21.parent(), QModelIndex(folder20));
    QCOMPARE(f.model->rowCount(f.model->index(0, 0)), 3);
    // 10 had only 11 left, which is ticked: 10 is now ticked; 20 is partly ticked.
    QCOMPARE(f.model->checkState(10), Qt::Checked);
    QCOMPARE(f.model->checkState(20), Qt::PartiallyChecked);
    QCOMPARE(f.model->checkState(22), Qt::Unchecked);
    QCOMPARE(f.selection.value(), (QList<int>{1, 10, 20, 11, 21}));
    // A record that went away takes its tick with it.
    f.cell.setData(TreeListing{snapshotOf({1, {{10, {{11, {}}}}}}), false});
    QVERIFY(!folder20.isValid());
    QCOMPARE(f.selection.value(), (QList<int>{1, 10, 11}));
    // A folder ticked because of its children is not ticked once they have all gone.
    f.cell.setData(TreeListing{snapshotOf({1, {{10, {}}, {20, {}}}}), false});
    QCOMPARE(f.model->checkState(10), Qt::Unchecked);
    QCOMPARE(f.selection.value(), QList<int>{});
    f.tick(20);
    QCOMPARE(f.selection.value(), (QList<int>{1, 20}));
    f.model->clearTicks();
    QCOMPARE(f.selection.value(), QList<int>{});
  }

  void decoderReadsWhatProtobufWrites() {
    pb::ListRecordsResponse r;
    fill(&r, kTree);
    r.mutable_children(0)->set_name("dossier \xC3\xA9t\xC3\xA9");  // UTF-8 survives
    r.mutable_children(0)->add_fields()->set_value("skipped");   // unknown to the tree: skipped
    QString error;
    auto s = decodeListing(r.SerializeAsString(), &error);
    QVERIFY2(s, qPrintable(error));
    QCOMPARE(s->size(), 6);
    QCOMPARE(s->name(1), QStringLiteral("dossier été"));
    QCOMPARE(s->childCount(0), 2);
    QCOMPARE(s->id(s->child(0, 1)), 20);
    QCOMPARE(s->subtreeEnd(s->node(10)), s->node(20));
    QCOMPARE(s->typ(s->node(21)), pb::RECORD_TYPE_FILE);
    QCOMPARE(s->row(s->node(12)), 1);
    QCOMPARE(s->node(999), -1);
    // Cut bytes are refused, not read past.
    const std::string bytes = r.SerializeAsString();
    QVERIFY(!decodeListing(bytes.substr(0, bytes.size() - 3), &error));
    QVERIFY(error.contains(QStringLiteral("damaged")));
  }

 private:
  void checkTicks(const N& tree) {
    QFETCH(QString, steps);
    QFETCH(QString, states);
    QFETCH(QList<int>, input);
    QFETCH(QList<int>, output);
    for (bool countPartial : {true, false}) {
      Fixture f(countPartial, snapshotOf(tree));
      QAbstractItemModelTester tester(f.model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
      for (const QString& step : steps.split(' ')) {
        const Qt::CheckState s = step[0] == '+' ? Qt::Checked : step[0] == '-' ? Qt::Unchecked : Qt::PartiallyChecked;
        f.tick(step.mid(1).toInt(), s);
      }
      QCOMPARE(f.states(), states);
      QCOMPARE(f.model->data(f.at(10), Qt::CheckStateRole).toInt(), int(f.model->checkState(10)));
      QCOMPARE(f.selection.value(), countPartial ? input : output);
    }
  }
};

QTEST_MAIN(RecordTreeModelTest)
#include "record_tree_model_test.moc"
