#include "workspace/view/workspace_page.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "app/app_state.h"
#include "app/glyphs.h"
#include "workspace/provider/workspace_provider.h"
#include "workspace/widgets/command_bars.h"
#include "workspace/widgets/info_bar.h"
#include "workspace/widgets/record_tree_view.h"

namespace sorrelby::workspace {

RecordsPage::RecordsPage(app::AppState& app, QWidget* parent) : QWidget(parent), app_(app) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 8, 12, 12);

  auto* bars = new QHBoxLayout;
  inputBar_ = new InputCommandBar(app);
  outputBar_ = new OutputCommandBar(app);
  bars->addWidget(inputBar_, 1);
  bars->addSpacing(36);
  bars->addWidget(outputBar_, 1);
  layout->addLayout(bars);
  layout->addSpacing(4);

  auto* trees = new QHBoxLayout;
  inputTree_ = new RecordTreeView(app, false);
  outputTree_ = new RecordTreeView(app, true);
  auto* middle = new QVBoxLayout;
  toOutput_ = new QPushButton(app::glyphIcon(app::Glyph::ArrowRight, app::defaultIconColour()), QString());
  toOutput_->setToolTip(QStringLiteral("Link ticked input records into the output tree"));
  toOutput_->setObjectName(QStringLiteral("linkToOutput"));
  toInput_ = new QPushButton(app::glyphIcon(app::Glyph::ArrowLeft, app::defaultIconColour()), QString());
  toInput_->setToolTip(QStringLiteral("Move ticked output records back to the input tree"));
  toInput_->setObjectName(QStringLiteral("linkToInput"));
  middle->addStretch(1);
  middle->addWidget(toOutput_);
  middle->addSpacing(8);
  middle->addWidget(toInput_);
  middle->addStretch(1);
  trees->addWidget(inputTree_, 1);
  trees->addLayout(middle);
  trees->addWidget(outputTree_, 1);
  layout->addLayout(trees, 1);

  connect(toOutput_, &QPushButton::clicked, this, [this] { app_.inputRecordsProvider()->linkRecords(); });
  connect(toInput_, &QPushButton::clicked, this, [this] { app_.outputRecordsProvider()->linkRecords(); });

  infoBar_ = new InfoBar(this);
  connect(outputBar_, &OutputCommandBar::committed, this, &RecordsPage::showCommitResult);
}

void RecordsPage::showCommitResult(const client::JobResult& result) {
  const QString text = result.message.isEmpty() ? QStringLiteral("content successfully committed") : result.message;
  infoBar_->showMessage(QStringLiteral("Commit"), text,
                        result.done ? InfoBar::Severity::Success : InfoBar::Severity::Error,
                        result.done ? 3000 : 180000);
  placeInfoBar();
}

void RecordsPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeInfoBar();
}

void RecordsPage::placeInfoBar() {
  const int width = qMin(640, this->width() - 24);
  infoBar_->resize(width, infoBar_->sizeHint().height());
  // Below the command bars, so they stay usable while the notice is up.
  const int top = qMax(inputBar_->geometry().bottom(), outputBar_->geometry().bottom()) + 8;
  infoBar_->move((this->width() - width) / 2, top);
}

}  // namespace sorrelby::workspace
