/*
 * Shows one definition kind as a list of switches and carries the user's turns to the workspace
 * service. While active, the section watches the joined entries cell; each change runs refresh(),
 * which swaps the loading label for the body and hands the rows to the model. In the other
 * direction the model's `toggled` signal reaches turn(), which sends the request and settles the
 * label when the answer comes. The model holds the switch position in between, so the view moves
 * before the server has answered.
 */
#include "settings/definition_section.h"

#include <QFrame>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QVBoxLayout>

#include "settings/definition_switch_model.h"
#include "settings/switch_delegate.h"

namespace sorrelby::settings {

namespace pb = ::sorrelby::v1;

namespace {
constexpr int kLabelWidth = 200;
constexpr int kRowHeight = 32;
}  // namespace

// The default also covers enum values without a title of their own. The same text serves as
// heading and as accessible name.
QString sectionTitle(pb::DefinitionType kind) {
  switch (kind) {
    case pb::DEFINITION_TYPE_VOCAB: return QStringLiteral("Vocabularies");
    case pb::DEFINITION_TYPE_TABLE: return QStringLiteral("Table layouts");
    case pb::DEFINITION_TYPE_CHECKLIST: return QStringLiteral("Checklists");
    case pb::DEFINITION_TYPE_IMPORT: return QStringLiteral("Imports");
    case pb::DEFINITION_TYPE_MAPPING: return QStringLiteral("Mappings");
    default: return QStringLiteral("Unknown");
  }
}

DefinitionSection::DefinitionSection(pb::DefinitionType kind, DefinitionLists& lists,
                                     service::WorkspaceService& service, QWidget* parent)
    : QWidget(parent), kind_(kind), lists_(lists), service_(service), model_(new DefinitionSwitchModel(this)) {
  const QString title = sectionTitle(kind);
  setAccessibleName(title);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 8, 0, 8);
  layout->setSpacing(4);

  // The label and the body are shown in turn, never together; refresh() decides which.
  loading_ = new QLabel(QStringLiteral("loading"));
  loading_->setStyleSheet(QStringLiteral("color: #707070;"));
  layout->addWidget(loading_);

  body_ = new QWidget;
  auto* bodyLayout = new QVBoxLayout(body_);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  bodyLayout->setSpacing(4);
  auto* heading = new QLabel(title);
  QFont font = heading->font();
  font.setPointSizeF(font.pointSizeF() * 1.15);
  font.setBold(true);
  heading->setFont(font);
  bodyLayout->addWidget(heading);
  auto* rule = new QFrame;
  rule->setFrameShape(QFrame::HLine);
  rule->setFixedWidth(120);
  rule->setStyleSheet(QStringLiteral("color: #d0d0d0;"));
  bodyLayout->addWidget(rule);

  view_ = new QListView;
  view_->setAccessibleName(title);
  view_->setModel(model_);
  view_->setItemDelegate(new SwitchDelegate(kLabelWidth, view_));
  view_->setSelectionMode(QAbstractItemView::NoSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setFrameShape(QFrame::NoFrame);
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view_->setUniformItemSizes(true);
  view_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  // The label column of 200 plus 60 for the rest of the row makes the list 260 wide.
  view_->setFixedWidth(kLabelWidth + 60);
  // Without rows the list takes no height; refresh() sets the real one.
  view_->setFixedHeight(0);
  bodyLayout->addWidget(view_);

  problem_ = new QLabel;
  problem_->setObjectName(QStringLiteral("definitionProblem"));
  problem_->setStyleSheet(QStringLiteral("color: #a4262c;"));
  problem_->setWordWrap(true);
  problem_->hide();
  bodyLayout->addWidget(problem_);
  layout->addWidget(body_);
  body_->hide();

  // Connected to the model and not to the view, so every accepted user change passes through
  // turn(), while setPosition() does not come back here.
  connect(model_, &DefinitionSwitchModel::toggled, this, &DefinitionSection::turn);
}

// The watch itself is the state: asking for the state it already has does nothing, so repeated
// show or hide events do not set up a second watch.
void DefinitionSection::setActive(bool active) {
  if (active == watch_.active()) return;
  if (!active) {
    watch_.reset();
    return;
  }
  DefinitionEntriesCell* cell = lists_.definitionsProvider(kind_);
  watch_ = state::Watch(cell, this, [this] { refresh(); });
  // Called directly as well, so that lists already loaded appear without waiting for a change.
  refresh();
}

// A cell in error counts as not shown, so the loading label stands there instead of the rows, with
// whatever text it was last given.
void DefinitionSection::refresh() {
  DefinitionEntriesCell* cell = lists_.definitionsProvider(kind_);
  const auto& value = cell->value();
  // While a refetch runs the previous lists stay on screen.
  const bool shown = value.hasData() || (value.isLoading() && value.hasPrevious);
  loading_->setVisible(!shown);
  body_->setVisible(shown);
  if (!shown) return;
  model_->setEntries(value.data);
  // The list has no scroll bars, so it must be tall enough for all its rows: 3 rows give 3 * 32 +
  // 4 = 100, and none give 0.
  view_->setFixedHeight(model_->rowCount() * kRowHeight + (model_->rowCount() > 0 ? 4 : 0));
}

void DefinitionSection::turn(const QString& label, bool on) {
  problem_->hide();
  // The answer can come after the section is destroyed; the guarded pointer is then null and the
  // answer is dropped.
  QPointer<DefinitionSection> self(this);
  auto answered = [self, label, on](const service::EditResult& result) {
    if (!self) return;
    // Settled on success too; otherwise the label would stay pending and later server lists could
    // not move its switch.
    self->model_->settle(label);
    if (result.ok) return;
    // The server did not change: the switch must not say it did.
    self->model_->setPosition(label, !on);
    // The three-argument form of arg() fills all places in one pass, so a "%1" inside a label or
    // an error is not replaced.
    self->problem_->setText(QStringLiteral("Could not %1 %2: %3")
                                .arg(on ? QStringLiteral("activate") : QStringLiteral("deactivate"), label,
                                     result.error.isEmpty() ? QStringLiteral("the server refused") : result.error));
    self->problem_->show();
  };
  if (on)
    service_.activateDefinition(kind_, label, answered);
  else
    service_.deactivateDefinition(kind_, label, answered);
}

}  // namespace sorrelby::settings
