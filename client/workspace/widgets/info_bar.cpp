/*
 * Builds the notice once, hidden, and reuses it: showMessage overwrites the labels, the colours
 * and the timer, so nothing of the previous message remains. A single-shot timer or the close
 * button hides it again. The text getters read the labels back instead of keeping copies, so
 * detail() includes its "Details: " prefix and linkText() the anchor markup.
 */
#include "workspace/widgets/info_bar.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

namespace sorrelby::workspace {

InfoBar::InfoBar(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("infoBar"));
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(12, 6, 6, 6);
  layout->setHorizontalSpacing(12);
  layout->setVerticalSpacing(2);
  title_ = new QLabel;
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  text_ = new QLabel;
  text_->setWordWrap(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  detail_ = new QLabel;
  detail_->setObjectName(QStringLiteral("infoDetail"));
  detail_->setWordWrap(true);
  detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  detail_->setStyleSheet(QStringLiteral("color: #605e5c; font-size: 8pt;"));
  link_ = new QLabel;
  link_->setTextFormat(Qt::RichText);
  link_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  connect(link_, &QLabel::linkActivated, this, [](const QString& target) { QDesktopServices::openUrl(QUrl(target)); });
  auto* close = new QToolButton;
  close->setText(QStringLiteral("✕"));
  close->setAutoRaise(true);
  close->setToolTip(QStringLiteral("Close"));
  layout->addWidget(title_, 0, 0, Qt::AlignTop);
  layout->addWidget(text_, 0, 1);
  layout->addWidget(link_, 0, 2, Qt::AlignTop);
  layout->addWidget(close, 0, 3, Qt::AlignTop);
  layout->addWidget(detail_, 1, 1, 1, 2);
  layout->setColumnStretch(1, 1);
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  connect(timer_, &QTimer::timeout, this, &QWidget::hide);
  connect(close, &QToolButton::clicked, this, [this] {
    // Without the stop, remainingMs() would go on counting down for a bar that is already closed.
    timer_->stop();
    hide();
  });
  hide();
}

void InfoBar::showMessage(const QString& title, const QString& text, Severity severity, int timeoutMs,
                          const QString& detail, const Link& link) {
  severity_ = severity;
  title_->setText(title);
  text_->setText(text);
  detail_->setText(detail.isEmpty() ? QString() : QStringLiteral("Details: ") + detail);
  detail_->setVisible(!detail.isEmpty());
  // Both parts are escaped because the label is rich text, where a "<" in a name would start a
  // tag. The two-argument arg() fills both places in one pass, so a percent sequence in the target
  // is not taken for a place marker.
  link_->setText(link.text.isEmpty() ? QString()
                                     : QStringLiteral("<a href=\"%1\">%2</a>")
                                           .arg(link.target.toString().toHtmlEscaped(), link.text.toHtmlEscaped()));
  link_->setVisible(!link.text.isEmpty());
  const bool ok = severity == Severity::Success;
  // The selector needs the object name set in the constructor; it keeps the border and background
  // off the child labels.
  setStyleSheet(ok ? QStringLiteral("#infoBar { background: #dff6dd; border: 1px solid #9fd89f; border-radius: 4px; }")
                   : QStringLiteral("#infoBar { background: #fde7e9; border: 1px solid #e8a3a9; border-radius: 4px; }"));
  // Starting a running timer restarts it with the new time. With 0 the old countdown must stop, or
  // it would hide this message too.
  if (timeoutMs > 0) timer_->start(timeoutMs);
  else timer_->stop();
  show();
}

QString InfoBar::title() const { return title_->text(); }
QString InfoBar::text() const { return text_->text(); }
QString InfoBar::detail() const { return detail_->text(); }
// isHidden() tells only whether the label itself was hidden, so the answer holds while the page is
// not on screen.
QString InfoBar::linkText() const { return link_->isHidden() ? QString() : link_->text(); }
int InfoBar::remainingMs() const { return timer_->isActive() ? timer_->remainingTime() : 0; }

}  // namespace sorrelby::workspace
