/*
 * Builds the actions of the workspace trees and runs them on whichever tree `current` returns at
 * the moment of the trigger, so one set of actions serves several trees. All but refresh are added
 * to the tree views and answer their shortcuts only in the focused view. Those that need a record
 * id get it from currentRecord() and stop on -1; from there control goes to the tree's model, the
 * clipboard, the details cells or the service. A rename only sends a request and leaves the
 * model's rows as they are.
 */
#include "workspace/view/workspace_actions.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputDialog>
#include <QTreeView>

#include "details/record_details_dialog.h"
#include "service/refresh.h"
#include "state/watch.h"
#include "workspace/tree/record_tree_model.h"
#include "workspace/widgets/record_tree_view.h"

namespace sorrelby::workspace {

namespace pb = ::sorrelby::v1;

namespace {

// Waits for one record's details and puts its path on the clipboard, then goes away. Records
// made in the workspace have no path on disk: their place in the tree is copied instead.
class PathCopy : public QObject {
 public:
  PathCopy(details::RecordDetailsCell* cell, QString fallback, QObject* parent)
      : QObject(parent), cell_(cell), fallback_(std::move(fallback)) {
    watch_ = state::Watch(cell_, this, [this] { check(); });
    // The cell may already hold its data, in which case no later change need come to trigger the
    // watch.
    check();
  }

 private:
  void check() {
    const auto& value = cell_->peek();
    if (value.isLoading()) return;
    const QString path = value.hasData() ? QString::fromStdString(value.data.path()) : QString();
    // A load that ended without data also lands here, so the fallback covers failure as well as an
    // empty path.
    QApplication::clipboard()->setText(path.isEmpty() ? fallback_ : path);
    // The object lives on until the event loop deletes it; without the reset, a cell change in
    // between could write the clipboard a second time.
    watch_.reset();
    deleteLater();
  }
  details::RecordDetailsCell* cell_;
  QString fallback_;
  state::Watch watch_;
};

}  // namespace

void bindToWidgets(QAction* action, const QList<QWidget*>& widgets) {
  // Keeps keys such as Space and Ctrl+A free for other widgets, for example a text field that has
  // the focus.
  action->setShortcutContext(Qt::WidgetShortcut);
  for (QWidget* w : widgets) w->addAction(action);
}

// `current` must return a tree whenever an action fires: its result is used without a null check.
WorkspaceActions::WorkspaceActions(service::WorkspaceService& service, details::RecordDetailsFamily& recordDetails,
                                   std::function<RecordTreeView*()> current, const QList<RecordTreeView*>& trees,
                                   QObject* parent)
    : QObject(parent), service_(service), recordDetails_(recordDetails), current_(std::move(current)) {
  askName_ = [](QWidget* parent, const QString& name) -> std::optional<QString> {
    bool ok = false;
    const QString text =
        QInputDialog::getText(parent, QStringLiteral("Rename"), QStringLiteral("New name:"), QLineEdit::Normal, name, &ok);
    // Cancelling and entering only blanks both give nullopt, so callers have one case to handle.
    if (!ok || text.trimmed().isEmpty()) return std::nullopt;
    return text.trimmed();
  };
  auto make = [this](const QString& text, const QKeySequence& keys, auto slot) {
    auto* a = new QAction(text, this);
    a->setShortcut(keys);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  copyPath_ = make(QStringLiteral("Copy path"), QKeySequence::Copy, [this] {
    const int id = currentRecord();
    if (id >= 0) copyPathOf(id);
  });
  copyName_ = make(QStringLiteral("Copy name"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), [this] {
    const int id = currentRecord();
    if (id >= 0) copyNameOf(id);
  });
  tickAll_ = make(QStringLiteral("Tick all"), QKeySequence::SelectAll, [this] { current_()->model()->tickAll(Qt::Checked); });
  tickNone_ = make(QStringLiteral("Tick none"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A),
                   [this] { current_()->model()->tickAll(Qt::Unchecked); });
  tickCurrent_ = make(QStringLiteral("Tick current row"), QKeySequence(Qt::Key_Space), [this] {
    RecordTreeView* tree = current_();
    const QModelIndex i = tree->view()->currentIndex();
    if (!i.isValid()) return;
    // A partly ticked row is not equal to Checked, so the first press ticks it whole and the next
    // one unticks it.
    const bool ticked = i.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    tree->model()->setData(i, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
  });
  rename_ = make(QStringLiteral("Rename…"), QKeySequence(Qt::Key_F2), [this] { renameCurrent(); });
  viewMetadata_ = make(QStringLiteral("View metadata"), QKeySequence(Qt::ALT | Qt::Key_Return), [this] {
    const int id = currentRecord();
    if (id >= 0) details::openRecordDetails(recordDetails_, id, current_()->window());
  });
  refresh_ = make(QStringLiteral("Refresh"), QKeySequence::Refresh, [this] { service::refreshAll(service_); });
  refresh_->setShortcutContext(Qt::ApplicationShortcut);

  QList<QWidget*> views;
  for (RecordTreeView* t : trees) views.append(t->view());
  for (QAction* a : {copyPath_, copyName_, tickAll_, tickNone_, tickCurrent_, rename_, viewMetadata_})
    bindToWidgets(a, views);
}

// Ids 1 and 2 give -1 just as a negative id does, while 3 passes, so callers need only test for id
// >= 0.
int WorkspaceActions::currentRecord() const {
  const int id = current_()->currentRecord();
  return id > 2 ? id : -1;  // the roots are no records of the user's
}

void WorkspaceActions::copyPathOf(int recordId) {
  // The fallback path is worked out now, so switching trees while the details load does not change
  // it.
  new PathCopy(recordDetails_.get(recordId), current_()->model()->treePath(recordId), this);
}

void WorkspaceActions::copyNameOf(int recordId) {
  const QModelIndex i = current_()->model()->indexOfRecord(recordId);
  if (i.isValid()) QApplication::clipboard()->setText(i.data().toString());
}

void WorkspaceActions::renameCurrent() {
  // Fetched once and kept: the dialog runs its own event loop, and the graph read afterwards must
  // belong to the tree the id came from.
  RecordTreeView* tree = current_();
  const int id = currentRecord();
  if (id < 0) return;
  const QString name = tree->view()->currentIndex().data().toString();
  const std::optional<QString> next = askName_(tree->window(), name);
  // The answer comes back trimmed, so typing " a " over "a" sends nothing.
  if (!next || *next == name) return;
  pb::UpdateFieldRequest request;
  request.set_id(id);
  request.set_overwrite(true);
  pb::Field* field = request.mutable_field();
  field->set_namespace_("sorrelby");
  // The tree's graph decides which name is written: the same edit sets output_name from the output
  // tree and input_name from any other.
  const bool output = tree->model()->cell()->graph() == pb::GRAPH_TYPE_OUTPUT;
  field->set_name(output ? "output_name" : "input_name");
  field->set_value(next->toStdString());
  service_.updateField(request);
}

}  // namespace sorrelby::workspace
