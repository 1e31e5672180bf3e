#include "workspace/widgets/info_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

namespace sorrelby::workspace {

InfoBar::InfoBar(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("infoBar"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(12, 8, 8, 8);
  title_ = new QLabel;
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  text_ = new QLabel;
  text_->setWordWrap(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* close = new QToolButton;
  close->setText(QStringLiteral("✕"));
  close->setAutoRaise(true);
  close->setToolTip(QStringLiteral("Close"));
  layout->addWidget(title_);
  layout->addSpacing(12);
  layout->addWidget(text_, 1);
  layout->addWidget(close);
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  connect(timer_, &QTimer::timeout, this, &QWidget::hide);
  connect(close, &QToolButton::clicked, this, [this] {
    timer_->stop();
    hide();
  });
  hide();
}

void InfoBar::showMessage(const QString& title, const QString& text, Severity severity, int timeoutMs) {
  severity_ = severity;
  title_->setText(title);
  text_->setText(text);
  const bool ok = severity == Severity::Success;
  setStyleSheet(ok ? QStringLiteral("#infoBar { background: #dff6dd; border: 1px solid #9fd89f; border-radius: 4px; }")
                   : QStringLiteral("#infoBar { background: #fde7e9; border: 1px solid #e8a3a9; border-radius: 4px; }"));
  timer_->start(timeoutMs);
  show();
  raise();
}

QString InfoBar::title() const { return title_->text(); }
QString InfoBar::text() const { return text_->text(); }
int InfoBar::remainingMs() const { return timer_->isActive() ? timer_->remainingTime() : 0; }

}  // namespace sorrelby::workspace
