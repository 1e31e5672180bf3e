/*
 * Runs the checklist page: a load button, a hint until something is loaded, then a heading and the
 * list of steps. A chosen checklist arrives through load, which fills the model and swaps the hint
 * for the body. The delegate's run signal and Return in the list both end in run, which starts the
 * job through the service and passes its start and end to the model. A timer turns the ring while
 * a job runs. Replies can come late, so the callbacks check that the page still exists, and those
 * of a job that the same checklist is loaded.
 */
#include "checklist/checklist_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "checklist/checklist_delegate.h"
#include "checklist/checklist_model.h"

namespace sorrelby::checklist {

namespace pb = ::sorrelby::v1;

namespace {

// The steps' list: Return runs the current step's job, as its button does.
class StepsView : public QListView {
 public:
  std::function<void(int)> onRun;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // Taken before QListView gets the key, which would treat Return as activating the item.
    // Without a current row or a handler the base class handles it as usual.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid() && onRun) {
      onRun(currentIndex().row());
      return;
    }
    QListView::keyPressEvent(event);
  }
};

}  // namespace

ChecklistPage::ChecklistPage(ChecklistPageDeps deps, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), model_(new ChecklistModel(this)) {
  setAccessibleName(QStringLiteral("Checklists"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new QWidget;
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(12, 8, 12, 8);
  load_ = new QPushButton(QStringLiteral("Load checklist"));
  load_->setToolTip(QStringLiteral("Load checklist"));
  load_->setAccessibleName(QStringLiteral("Load checklist"));
  barLayout->addWidget(load_);
  barLayout->addStretch(1);
  layout->addWidget(bar);
  auto* rule = new QFrame;
  rule->setFrameShape(QFrame::HLine);
  rule->setStyleSheet(QStringLiteral("color: #e8e8e8;"));
  layout->addWidget(rule);

  body_ = new QWidget;
  auto* bodyLayout = new QVBoxLayout(body_);
  bodyLayout->setContentsMargins(24, 16, 24, 16);
  bodyLayout->setSpacing(8);
  heading_ = new QLabel;
  heading_->setObjectName(QStringLiteral("checklistHeading"));
  QFont font = heading_->font();
  font.setPointSizeF(font.pointSizeF() * 1.4);
  font.setBold(true);
  heading_->setFont(font);
  bodyLayout->addWidget(heading_);
  auto* thin = new QFrame;
  thin->setFrameShape(QFrame::HLine);
  thin->setFixedWidth(ChecklistDelegate::kBoxWidth);
  thin->setStyleSheet(QStringLiteral("color: #d0d0d0;"));
  bodyLayout->addWidget(thin);
  auto* steps = new StepsView;
  steps->onRun = [this](int step) { run(step); };
  view_ = steps;
  view_->setAccessibleName(QStringLiteral("Checklist steps"));
  view_->setModel(model_);
  delegate_ = new ChecklistDelegate(view_);
  view_->setItemDelegate(delegate_);
  view_->setSelectionMode(QAbstractItemView::NoSelection);
  // No editor opens on a step; clicks still reach the delegate's editorEvent, which does the
  // ticking.
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setFrameShape(QFrame::NoFrame);
  view_->setMouseTracking(true);
  view_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  bodyLayout->addWidget(view_, 1);
  layout->addWidget(body_, 1);
  body_->hide();
  // Until a checklist is loaded the page says how to start.
  hint_ = new QLabel(QStringLiteral("No checklist loaded. Choose \"Load checklist\" above to pick one; a checklist "
                                    "leads you through the steps of a transfer and can start its jobs."));
  hint_->setObjectName(QStringLiteral("checklistHint"));
  hint_->setWordWrap(true);
  hint_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  hint_->setContentsMargins(24, 16, 24, 16);
  hint_->setStyleSheet(QStringLiteral("color: #505050;"));
  layout->addWidget(hint_, 1);

  spin_ = new QTimer(this);
  // The ring moves 12 degrees every 40 ms, so a full turn takes 30 steps or 1.2 seconds.
  spin_->setInterval(40);
  connect(spin_, &QTimer::timeout, this, &ChecklistPage::animate);
  connect(delegate_, &ChecklistDelegate::runRequested, this, [this](const QModelIndex& i) { run(i.row()); });
  connect(delegate_, &ChecklistDelegate::helpRequested, this, [this](const QModelIndex& i) { showHelp(i.row()); });
  connect(load_, &QPushButton::clicked, this, [this] {
    if (!deps_.chooseChecklist) return;
    // The choice may arrive after the page has been destroyed, in which case it is dropped.
    QPointer<ChecklistPage> self(this);
    deps_.chooseChecklist(this, [self](const QString& label, const QList<pb::ChecklistItem>& steps) {
      if (self) self->load(label, steps);
    });
  });
}

void ChecklistPage::load(const QString& label, const QList<pb::ChecklistItem>& steps) {
  // An open tip describes a step of the list about to be replaced.
  if (tip_) tip_->close();
  model_->load(label, steps);
  heading_->setText(model_->heading());
  hint_->hide();
  body_->show();
}

void ChecklistPage::run(int step) {
  const std::optional<pb::JobType> type = model_->job(step);
  // Return reaches this method without the delegate's checks, so a step with no job, or with one
  // already running, is turned away here.
  if (!type || model_->running(step) >= 0) return;
  service::JobRequest request;
  request.type = *type;
  request.scope = pb::Scope{};  // present and empty: the job's own default records
  request.listed = true;
  // A step number means nothing once another checklist is loaded, so the callbacks compare the
  // generation at the start with the current one. The page pointer is tested first, as the model
  // goes away with the page.
  const quint64 generation = model_->generation();
  QPointer<ChecklistPage> self(this);
  auto same = [self, generation] { return self && self->model_->generation() == generation; };
  deps_.service.startJob(
      request,
      [self, same, step](const service::JobOutcome& outcome) {
        if (!same()) return;
        if (self->model_->running(step) < 0) return;  // the server refused the job: nothing ran
        // Only a job that was done ticks its step; a failure (or a lost server) is shown on it.
        self->model_->finishRun(step, outcome.done && !outcome.callFailed, outcome.message);
      },
      [self, same, step](int index) {
        if (!same()) return;
        // The row now shows the ring instead of the button, and the stored index tells the end
        // callback above that the job did start.
        self->model_->setRunning(step, index);
        if (!self->spin_->isActive()) self->spin_->start();
      });
}

void ChecklistPage::animate() {
  // The timer stops itself on the first tick with nothing running, which also covers a new
  // checklist loaded while a job was still going.
  if (!model_->anyRunning()) {
    spin_->stop();
    return;
  }
  phase_ = (phase_ + 12) % 360;
  delegate_->setPhase(phase_);
  // The phase is not model data, so no dataChanged announces it and the viewport has to be
  // repainted explicitly.
  view_->viewport()->update();
}

void ChecklistPage::showHelp(int step) {
  const QString help = model_->data(model_->index(step), ChecklistModel::HelpRole).toString();
  if (help.isEmpty()) return;
  if (tip_) tip_->close();
  // A popup closes on a click outside it, and the attribute set next then deletes it.
  auto* tip = new QFrame(this, Qt::Popup);
  tip->setAttribute(Qt::WA_DeleteOnClose);
  tip->setObjectName(QStringLiteral("helpTip"));
  tip->setFrameShape(QFrame::StyledPanel);
  tip->setStyleSheet(QStringLiteral("#helpTip { background: white; border: 1px solid #c8c8c8; }"));
  const QString title = model_->data(model_->index(step)).toString();
  tip->setAccessibleName(QStringLiteral("Help: ") + title);
  auto* layout = new QVBoxLayout(tip);
  auto* top = new QHBoxLayout;
  auto* titleLabel = new QLabel(title);
  QFont font = titleLabel->font();
  font.setBold(true);
  titleLabel->setFont(font);
  top->addWidget(titleLabel, 1);
  auto* close = new QPushButton(QStringLiteral("Close"));
  close->setAccessibleName(QStringLiteral("Close help"));
  connect(close, &QPushButton::clicked, tip, &QWidget::close);
  top->addWidget(close);
  layout->addLayout(top);
  auto* text = new QLabel(help);
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text->setMaximumWidth(ChecklistDelegate::kBoxWidth - 20);
  layout->addWidget(text);
  tip->adjustSize();
  // Anchored under the step's box.
  const StepGeometry g = ChecklistDelegate::geometry(view_->visualRect(model_->index(step)), true, false);
  // The box is in viewport coordinates while a popup is placed on the screen, hence the mapping.
  // The help and job flags passed above do not affect the box.
  tip->move(view_->viewport()->mapToGlobal(g.box.bottomLeft() + QPoint(0, 2)));
  tip->show();
  tip_ = tip;
}

}  // namespace sorrelby::checklist
