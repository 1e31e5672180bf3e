/*
 * Copies window layout between QSettings and the live widgets. The restore methods run once the
 * window or home frame has been built, the save methods while their widgets still exist. Two parts
 * cannot be restored on the spot: the splitter waits for its first visible size, and column widths
 * are applied again whenever the table's model rebuilds its columns.
 */
#include "home/layout_memory.h"

#include <QEvent>
#include <QHeaderView>
#include <QMainWindow>
#include <QSettings>
#include <QSplitter>
#include <QTableView>

#include "dataentry/data_entry_page.h"
#include "dataentry/data_entry_table.h"
#include "home/home_frames.h"
#include "home/navigation_pane.h"
#include "home/pane_selection.h"
#include "workspace/view/workspace_page.h"

namespace sorrelby::home {

namespace {

// These names are the stored keys: renaming one leaves the user's earlier value unread.
const QString kGeometry = QStringLiteral("window/geometry");
const QString kLabels = QStringLiteral("window/navigationLabels");
const QString kPage = QStringLiteral("window/page");
const QString kSplitter = QStringLiteral("workspace/treeSplitter");
const QString kColumns = QStringLiteral("dataEntry/columnWidths");

// Gives a splitter its kept state once it is shown at its real width: a page hidden behind
// another gets its size only then, and a state restored before would be stretched out of shape.
class SplitterRestore : public QObject {
 public:
  // Owned by the splitter, so it goes with it if the page is never shown. A splitter that is
  // already visible is restored at once.
  SplitterRestore(QSplitter* splitter, QByteArray state) : QObject(splitter), state_(std::move(state)) {
    splitter->installEventFilter(this);
    if (splitter->isVisible()) restore(splitter);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show || (event->type() == QEvent::Resize && static_cast<QWidget*>(watched)->isVisible()))
      restore(static_cast<QSplitter*>(watched));
    return false;
  }

 private:
  void restore(QSplitter* splitter) {
    // Works once only. The filter goes first, since restoring can resize the splitter and would
    // lead back here; deleteLater is used because this may be running inside the object's own
    // eventFilter.
    splitter->removeEventFilter(this);
    splitter->restoreState(state_);
    deleteLater();
  }
  QByteArray state_;
};

QString title(const QTableView* view, int column) {
  return view->model()->headerData(column, Qt::Horizontal).toString();
}

}  // namespace

void LayoutMemory::restoreWindow(QMainWindow* window) const {
  const QByteArray geometry = settings_.value(kGeometry).toByteArray();
  // On a first run nothing is stored, and the size the window set for itself stands.
  if (!geometry.isEmpty()) window->restoreGeometry(geometry);
}

void LayoutMemory::saveWindow(const QMainWindow* window) { settings_.setValue(kGeometry, window->saveGeometry()); }

void LayoutMemory::restoreHome(HomePage* home) {
  home->pane()->setExpanded(settings_.value(kLabels, false).toBool());
  const int page = settings_.value(kPage, 0).toInt();
  // The stored number may not fit this frame: with seven pages, 7 is refused and 6 is the last
  // accepted. Going through the pane selection moves the pane and the stack together.
  if (page > 0 && page < home->pageCount()) home->paneSelection()->paneChanged(page);
  if (auto* records = qobject_cast<workspace::RecordsPage*>(home->page(kWorkspace)))
    if (const QByteArray state = settings_.value(kSplitter).toByteArray(); !state.isEmpty())
      new SplitterRestore(records->treeSplitter(), state);
  if (auto* entry = qobject_cast<dataentry::DataEntryPage*>(home->page(kDataEntry))) followColumns(entry->table()->view());
}

void LayoutMemory::saveHome(const HomePage* home) {
  settings_.setValue(kLabels, home->pane()->isExpanded());
  settings_.setValue(kPage, home->currentIndex());
  if (auto* records = qobject_cast<workspace::RecordsPage*>(home->page(kWorkspace)))
    settings_.setValue(kSplitter, records->treeSplitter()->saveState());
  // Widths changed since the columns last changed would be lost otherwise.
  if (auto* entry = qobject_cast<dataentry::DataEntryPage*>(home->page(kDataEntry))) keepColumns(entry->table()->view());
}

// Starts from the stored map, so fields the present layout lacks keep their widths: with Title 200
// and Date 90 stored, and only Title shown at 240, the result is Title 240, Date 90. Hidden
// columns report width 0 and are passed over.
void LayoutMemory::keepColumns(const QTableView* view) {
  QVariantMap widths = settings_.value(kColumns).toMap();
  for (int c = 0; c < view->model()->columnCount(); ++c)
    if (view->columnWidth(c) > 0) widths.insert(title(view, c), view->columnWidth(c));
  settings_.setValue(kColumns, widths);
}

// The handlers hold this object and listen to the model the view has now, so the LayoutMemory must
// outlive the view and the view must keep its model.
void LayoutMemory::followColumns(QTableView* view) {
  QAbstractItemModel* model = view->model();
  auto apply = [this, view] {
    const QVariantMap widths = settings_.value(kColumns).toMap();
    for (int c = 0; c < view->model()->columnCount(); ++c) {
      const QVariant width = widths.value(title(view, c));
      if (width.isValid() && width.toInt() > 0) view->setColumnWidth(c, width.toInt());
    }
  };
  // The widths of the columns about to go are kept first; the new ones get theirs after the
  // table's own defaults (connected later, so called later).
  QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, view, [this, view] { keepColumns(view); });
  QObject::connect(model, &QAbstractItemModel::columnsAboutToBeRemoved, view, [this, view] { keepColumns(view); });
  QObject::connect(model, &QAbstractItemModel::modelReset, view, apply);
  QObject::connect(model, &QAbstractItemModel::columnsInserted, view, apply);
  // Columns that already exist send no signal, so they get their widths here.
  apply();
}

}  // namespace sorrelby::home
