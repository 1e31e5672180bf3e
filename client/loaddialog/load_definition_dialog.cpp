/*
 * Shows a live list of labels, keeps at most one of them chosen, and on confirmation hands it to
 * the loader, if one is set, before closing. A stack holds two pages: a lone message at index 0
 * and the list with its buttons at index 1; refresh() picks the page whenever the watched cell
 * changes. Single clicks go through clickLabel(), which alters `selected_` and then mirrors it
 * into the view. confirm() copies the label to `chosen_` just before accept(), so a failed load
 * leaves `chosen_` unset.
 */
#include "loaddialog/load_definition_dialog.h"

#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStringListModel>
#include <QVBoxLayout>

#include "app/confirm_buttons.h"

namespace sorrelby::loaddialog {

namespace pb = ::sorrelby::v1;

// Kinds other than table and checklist share the general wording, so a vocabulary definition gets
// "Load definition".
LoadTexts loadTexts(pb::DefinitionType kind) {
  switch (kind) {
    case pb::DEFINITION_TYPE_TABLE:
      return {QStringLiteral("Load layout"), QStringLiteral("No saved layouts"), QStringLiteral("Error loading layouts")};
    case pb::DEFINITION_TYPE_CHECKLIST:
      return {QStringLiteral("Load checklist"), QStringLiteral("No saved checklists"),
              QStringLiteral("Error loading checklists")};
    default:
      return {QStringLiteral("Load definition"), QStringLiteral("No saved definitions"),
              QStringLiteral("Error loading definitions")};
  }
}

LoadDefinitionDialog::LoadDefinitionDialog(pb::DefinitionType kind, settings::LabelsCell* active, QWidget* parent)
    : QDialog(parent), kind_(kind), active_(active) {
  const LoadTexts texts = loadTexts(kind);
  setWindowTitle(texts.title);
  setAccessibleName(texts.title);
  resize(300, 300);

  auto* layout = new QVBoxLayout(this);
  stack_ = new QStackedWidget;
  message_ = new QLabel;
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  stack_->addWidget(message_);

  auto* body = new QWidget;
  auto* bodyLayout = new QVBoxLayout(body);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  auto* title = new QLabel(texts.title);
  QFont font = title->font();
  font.setBold(true);
  // Scales the size the label already has instead of fixing one: 10 pt becomes 11.5 pt.
  font.setPointSizeF(font.pointSizeF() * 1.15);
  title->setFont(font);
  bodyLayout->addWidget(title);
  empty_ = new QLabel(texts.empty);
  empty_->setStyleSheet(QStringLiteral("color: #606060;"));
  empty_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Shown instead of the list, so it takes the list's room rather than floating mid-dialog.
  bodyLayout->addWidget(empty_, 1);
  model_ = new QStringListModel(this);
  list_ = new QListView;
  list_->setModel(model_);
  list_->setAccessibleName(texts.title);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The choice is ours (a click on the chosen label clears it), not the view's.
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  bodyLayout->addWidget(list_, 1);
  problem_ = new QLabel;
  problem_->setAccessibleName(QStringLiteral("Load problem"));
  problem_->setStyleSheet(QStringLiteral("color: #a4262c;"));
  problem_->setWordWrap(true);
  problem_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  problem_->hide();
  bodyLayout->addWidget(problem_);
  buttons_ = app::confirmCancelButtons(this, [this] { confirm(); });
  bodyLayout->addWidget(buttons_);
  stack_->addWidget(body);
  layout->addWidget(stack_);

  connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { clickLabel(index.data().toString()); });
  // A double click chooses and confirms at once (its first click may have cleared the choice).
  connect(list_, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
    selected_ = index.data().toString();
    confirm();
  });

  // The direct refresh() shows what the cell holds now instead of waiting for its next change.
  watch_ = state::Watch(active_, this, [this] { refresh(); });
  refresh();
}

QStringList LoadDefinitionDialog::labels() const { return model_->stringList(); }

// isHidden() tells whether the label itself was hidden; isVisible() would also be false while the
// dialog is not on screen.
QString LoadDefinitionDialog::problemText() const { return problem_->isHidden() ? QString() : problem_->text(); }

QString LoadDefinitionDialog::stateText() const {
  if (stack_->currentIndex() == 0) return message_->text();
  return empty_->isHidden() ? QString() : empty_->text();
}

void LoadDefinitionDialog::refresh() {
  const auto& value = active_->value();
  // Checked first, so an error replaces the list even when labels are still held.
  if (value.hasError()) {
    message_->setText(loadTexts(kind_).error);
    stack_->setCurrentIndex(0);
    return;
  }
  // While an earlier list is held, it stays on show instead of "Loading".
  if (!value.hasData() && !value.hasPrevious) {
    message_->setText(QStringLiteral("Loading"));
    stack_->setCurrentIndex(0);
    return;
  }
  model_->setStringList(value.data);
  // A chosen label that has left the list is dropped, so confirm() does not load one that is no
  // longer offered.
  if (selected_ && !value.data.contains(*selected_)) selected_.reset();
  empty_->setVisible(value.data.isEmpty());
  list_->setVisible(!value.data.isEmpty());
  stack_->setCurrentIndex(1);
  // Setting the string list resets the model and with it the view's selection. The empty label
  // makes clickLabel() skip the choosing and only mirror `selected_` again.
  clickLabel(QString());  // repaint the choice
}

void LoadDefinitionDialog::clickLabel(const QString& label) {
  if (!label.isEmpty()) {
    if (selected_ == label) selected_.reset();
    else if (model_->stringList().contains(label)) selected_ = label;
  }
  // Show the choice as the view's current row.
  const int row = selected_ ? model_->stringList().indexOf(*selected_) : -1;
  // NoSelection stops the user from selecting rows, not calls on the selection model, so the
  // highlight is set here. Row -1 means no choice and leaves no row highlighted.
  list_->selectionModel()->clearSelection();
  if (row >= 0) list_->selectionModel()->select(model_->index(row), QItemSelectionModel::Select);
}

void LoadDefinitionDialog::confirm() {
  // Disabled buttons alone would not stop a second load: a double click on the list comes here
  // too.
  if (busy_) return;
  if (!selected_) return reject();
  const QString label = *selected_;
  if (!loader_) {
    chosen_ = label;
    return accept();
  }
  // Set before the loader runs, because it may report back before it returns; setting it
  // afterwards would leave the dialog busy for good.
  busy_ = true;
  buttons_->setEnabled(false);
  problem_->hide();
  // The answer may come after the dialog was deleted; the pointer is then null and the callback
  // does nothing.
  QPointer<LoadDefinitionDialog> self(this);
  loader_(label, [self, label](const QString& problem) {
    if (!self) return;
    self->busy_ = false;
    self->buttons_->setEnabled(true);
    if (!problem.isEmpty()) {  // nothing changed; the user may try again or cancel
      self->problem_->setText(QStringLiteral("Could not read %1: %2").arg(label, problem));
      self->problem_->show();
      return;
    }
    self->chosen_ = label;
    self->accept();
  });
}

}  // namespace sorrelby::loaddialog
