// The Tasks page: a description for every job kind, a running job's progress reaching its row
// through the model, Cancel ending the row failed "cancelled", and the time-left estimate.
#include <QPainter>
#include <QStandardItemModel>
#include <QtTest>
#include <QClipboard>
#include <QMenu>
#include <QTableView>

#include "client/connection.h"
#include "service/workspace_service.h"
#include "tasks/job_description.h"
#include "tasks/progress_text.h"
#include "tasks/task_list_model.h"
#include "tasks/task_row_delegate.h"
#include "tasks/tasks_page.h"

using namespace sorrelby;
namespace pb = sorrelby::v1;

// The first three tests exercise the text functions, the delegate and the estimate on their own;
// only the last starts a server process, with dir_ as its working folder.
class TasksPageTest : public QObject {
  Q_OBJECT
 private:
  QTemporaryDir dir_;

 private slots:
  // Walks the enum's descriptor rather than a fixed list, so a job type added to the proto is
  // checked without touching this loop.
  void everyJobKindHasAPlainDescription() {
    const google::protobuf::EnumDescriptor* kinds = pb::JobType_descriptor();
    QSet<QString> seen;
    for (int i = 0; i < kinds->value_count(); ++i) {
      const auto type = pb::JobType(kinds->value(i)->number());
      const QString text = tasks::description(type);
      QVERIFY2(!text.contains(QStringLiteral("unspecified")) && !text.startsWith(QStringLiteral("Running job")),
               kinds->value(i)->name().c_str());
      QVERIFY2(!seen.contains(text), qPrintable(text));  // no two kinds read the same
      seen.insert(text);
    }
    const struct {
      pb::JobType type;
      const char* payload;
      const char* expected;
    } cases[] = {
        {pb::JOB_TYPE_SHA256, "", "Calculating sha256 checksums"},
        {pb::JOB_TYPE_SHA512, "", "Calculating sha512 checksums"},
        {pb::JOB_TYPE_SIEGFRIED, "", "Identifying file formats with siegfried"},
        {pb::JOB_TYPE_BAGIT, "", "Making bagit package"},
        {pb::JOB_TYPE_IMPORT, "loc", "Importing metadata (loc)"},
        {pb::JOB_TYPE_MAPPING, "loc-opex", "Applying metadata mapping (loc-opex)"},
        {pb::JOB_TYPE_UNARCHIVE, "", "Extracting archives"},
        {pb::JOB_TYPE_FIXITY, "", "Re-checking fixity"},
        {pb::JOB_TYPE_BAG_VALIDATE, "/data/bag one", "Validating bag (/data/bag one)"},
    };
    for (const auto& c : cases)
      QCOMPARE(tasks::description(c.type, QString::fromUtf8(c.payload)), QString::fromUtf8(c.expected));
  }

  // A finished row's Cancel cell is blank, also right after the error cell beside it was drawn.
  void aFinishedRowDrawsNothingInItsCancelCell() {
    // A plain item model has no value for CancellableRole, which reads as false, so the delegate
    // takes its path for a row without a button.
    QStandardItemModel model(1, tasks::TaskListModel::ColumnCount);
    auto* error = new QStandardItem(QStringLiteral("1 of 6 files could not be read; first: /in/pipe"));
    error->setForeground(QColor(0xA4, 0x26, 0x2C));
    model.setItem(0, tasks::TaskListModel::ErrorColumn, error);
    // One delegate draws both cells, as text left over from the first draw is what the second must
    // not show.
    tasks::TaskRowDelegate delegate;
    auto draw = [&](int column) {
      QImage image(200, 30, QImage::Format_RGB32);
      image.fill(Qt::white);
      QPainter painter(&image);
      QStyleOptionViewItem option;
      option.rect = image.rect();
      option.font = QApplication::font();
      option.palette = QApplication::palette();
      delegate.paint(&painter, option, model.index(0, column));
      return image;
    };
    // Compares with the top-left pixel rather than with white, so an even background of whatever
    // colour counts as blank.
    auto inked = [](const QImage& image) {
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
          if (image.pixel(x, y) != image.pixel(0, 0)) return true;
      return false;
    };
    // The order matters: drawing the error first leaves its text in the delegate, and it also
    // shows that inked() notices text.
    QVERIFY(inked(draw(tasks::TaskListModel::ErrorColumn)));
    QVERIFY(!inked(draw(tasks::TaskListModel::CancelColumn)));
  }

  void progressLinesAndTimeLeft() {
    service::JobProgress counts;
    counts.itemsDone = 1250;
    counts.itemsTotal = 10000;
    counts.activity = QStringLiteral("Reading a.tif");
    // 190 s is 3 min 10 s and reads as 3 min; the 10 s of running time stay out of the line, as
    // there are counts to show.
    QCOMPARE(tasks::progressLine(pb::JOB_TYPE_MD5, counts, 190, 10),
             QStringLiteral("Reading a.tif · 1,250 of 10,000 items · about 3 min left"));
    service::JobProgress reading;
    reading.itemsDone = 12345;
    QCOMPARE(tasks::progressLine(pb::JOB_TYPE_ADD_CONTENT, reading, std::nullopt, 4),
             QStringLiteral("12,345 entries read"));
    QCOMPARE(tasks::progressLine(pb::JOB_TYPE_COMMIT, service::JobProgress{}, std::nullopt, 7),
             QStringLiteral("working for 7 s"));
    service::JobProgress bytes;
    bytes.bytesDone = 1000000;
    bytes.bytesTotal = 4000000;
    QCOMPARE(*tasks::fractionDone(bytes), 0.25);
    QVERIFY(!tasks::fractionDone(reading));

    tasks::TimeLeft left;
    left.sample(1, std::nullopt, 0);  // before the job says how much there is
    left.sample(1, 0.10, 1000);
    // A single known fraction shows no movement yet, so there is no rate to work from.
    QVERIFY(!left.secondsLeft(1, 1000));
    left.sample(1, 0.35, 6000);  // a quarter of the job in 5 s: 13 s for the rest
    // The rate starts at the first known fraction, not at the first sample: 0.35 - 0.10 = 0.25 in
    // 5 s is 0.05 a second, and the remaining 0.65 takes 13 s. Running time does count from the
    // first sample at 0, hence 6 s below.
    QCOMPARE(*left.secondsLeft(1, 6000), qint64(13));
    QCOMPARE(left.secondsRunning(1, 6000), qint64(6));
    left.sample(2, 0.5, 0);
    left.sample(2, 0.5, 9000);  // not moving: no estimate rather than a wrong one
    QVERIFY(!left.secondsLeft(2, 9000));
  }

  void progressReachesTheRowAndCancelEndsIt() {
    client::ConnectionOptions options;
    options.serverPath = QCoreApplication::applicationDirPath() + QStringLiteral("/client_fake_server");
    options.workingFolder = dir_.path();
    client::Connection connection(options);
    std::optional<client::StartResult> started;
    connection.startUp([&](client::StartResult r) { started = r; });
    // startUp reports through a callback; the QTRY macro keeps the event loop running until it
    // has.
    QTRY_VERIFY_WITH_TIMEOUT(started.has_value(), 15000);
    QVERIFY2(started->ok, qPrintable(started->error));

    service::Revisions revisions;
    service::WorkspaceService service(connection.client(), revisions);
    service.setPollScale(0.05);
    // Declared before the page so that it is destroyed after it: the page's model keeps a raw
    // pointer to this cell.
    auto list = tasks::makeTaskList(service.jobListProvider());
    tasks::TasksPage page(list.get(), service);
    tasks::TaskListModel* model = page.model();
    service.followJob(5, pb::JOB_TYPE_SHA256, true);  // works, with progress, until cancelled
    QCOMPARE(model->rowCount(), 1);
    const auto cell = [&](int column, int role = Qt::DisplayRole) { return model->index(0, column).data(role); };
    // FractionRole turns valid only once the job's amounts are known, so the wait comes before the
    // checks of the progress text.
    QTRY_VERIFY_WITH_TIMEOUT(cell(tasks::TaskListModel::ProgressColumn, tasks::TaskListModel::FractionRole).isValid(), 5000);
    QCOMPARE(cell(tasks::TaskListModel::ProgressColumn).toString(),
             QStringLiteral("Reading report.pdf · 250 of 1,000 items · 1.0 MB of 4.2 MB"));
    // 250 / 1,000 is exactly 0.25; the sizes in the text are rounded, so 1.0 / 4.2 does not give
    // the true ratio.
    QCOMPARE(cell(tasks::TaskListModel::ProgressColumn, tasks::TaskListModel::FractionRole).toDouble(), 0.25);
    QCOMPARE(cell(tasks::TaskListModel::StatusColumn).toString(), QStringLiteral("Working"));
    QCOMPARE(cell(tasks::TaskListModel::CancelColumn).toString(), QStringLiteral("Cancel"));

    page.cancelRow(0);
    // No waiting here, as the model sets the mark inside cancelRow. "Failed" needs the job's
    // outcome from the server, so that check waits.
    QCOMPARE(cell(tasks::TaskListModel::StatusColumn).toString(), QStringLiteral("Cancelling"));
    QTRY_COMPARE_WITH_TIMEOUT(cell(tasks::TaskListModel::StatusColumn).toString(), QStringLiteral("Failed"), 5000);
    QCOMPARE(cell(tasks::TaskListModel::ErrorColumn).toString(), QStringLiteral("cancelled"));
    QCOMPARE(cell(tasks::TaskListModel::CancelColumn).toString(), QString());
    QVERIFY(!cell(tasks::TaskListModel::ProgressColumn, tasks::TaskListModel::FractionRole).isValid());

    // The failed row's error can be copied: from its menu, and with Ctrl+C on the row.
    std::unique_ptr<QMenu> menu(page.rowMenu(0, nullptr));
    QCOMPARE(menu->actions().first()->text(), QStringLiteral("Copy error"));
    menu->actions().first()->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("cancelled"));
    // Cleared so that the Ctrl+C check cannot pass on what the menu copied.
    QApplication::clipboard()->clear();
    page.show();
    // The copy shortcut works only while the table has the focus, which takes an active window.
    QVERIFY(QTest::qWaitForWindowActive(&page));
    page.table()->setFocus();
    // The Task cell is made current, yet the error is expected: the shortcut goes by the row, not
    // by the column.
    page.table()->setCurrentIndex(model->index(0, tasks::TaskListModel::TaskColumn));
    QTest::keyClick(page.table(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("cancelled"));

    // A newer job arrives above it, as a row insert.
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    service.followJob(0, pb::JOB_TYPE_MD5, true);
    // One signal shows that the model took its insert path; a reset would emit no rowsInserted.
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(cell(tasks::TaskListModel::TaskColumn).toString(), QStringLiteral("Calculating md5 checksums"));

    bool down = false;
    // The callback writes to a local variable, so the test waits for it before leaving the scope.
    connection.shutdown([&] { down = true; });
    QTRY_VERIFY_WITH_TIMEOUT(down, 5000);
  }
};

QTEST_MAIN(TasksPageTest)
#include "tasks_page_test.moc"
