/*
 * Draws the switch, and a button that puts its text beside one. paintSwitch keeps no state: track,
 * knob and focus ring follow from the box and flags passed in, and the painter's settings are
 * restored at the end. SwitchButton takes its checked, enabled and focus state from its base
 * classes and passes them on at each paint.
 */
#include "settings/switch_look.h"

#include <QPainter>
#include <QPainterPath>

namespace sorrelby::settings {

void paintSwitch(QPainter* painter, const QRect& box, bool on, bool enabled, bool focused) {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRectF track(box.left(), box.top() + (box.height() - kSwitchSize.height()) / 2.0, kSwitchSize.width(),
                     kSwitchSize.height());
  const qreal r = track.height() / 2.0;
  QColor fill = on ? QColor(0x0f, 0x6c, 0xbd) : QColor(Qt::white);
  QColor edge = on ? fill : QColor(0x61, 0x61, 0x61);
  if (!enabled) {
    fill = on ? QColor(0xc8, 0xc8, 0xc8) : QColor(Qt::white);
    edge = QColor(0xc8, 0xc8, 0xc8);
  }
  painter->setPen(QPen(edge, 1));
  painter->setBrush(fill);
  // The half-pixel inset puts the middle of the 1-pixel outline on pixel centres, so it stays
  // crisp and inside the track.
  painter->drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), r, r);
  const qreal knob = track.height() - 8;
  // The knob is 12 wide in a 20-high track with a margin of 4: off, it starts 4 from the left
  // edge; on, at 40 - 4 - 12 = 24.
  const qreal x = on ? track.right() - 4 - knob : track.left() + 4;
  painter->setPen(Qt::NoPen);
  painter->setBrush(on ? QColor(Qt::white) : edge);
  painter->drawEllipse(QRectF(x, track.top() + 4, knob, knob));
  if (focused) {
    painter->setPen(QPen(QColor(0x20, 0x20, 0x20), 1, Qt::DotLine));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(track.adjusted(-2, -2, 2, 2), r + 2, r + 2);
  }
  painter->restore();
}

SwitchButton::SwitchButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
  setText(text);
  setAccessibleName(text);
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
}

QSize SwitchButton::sizeHint() const {
  const QFontMetrics fm(font());
  // The gap of 10 between switch and text is repeated in paintEvent; change both together or the
  // text may not fit.
  return {kSwitchSize.width() + 10 + fm.horizontalAdvance(text()) + 4, qMax(kSwitchSize.height(), fm.height()) + 6};
}

void SwitchButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintSwitch(&painter, QRect(0, 0, kSwitchSize.width(), height()), isChecked(), isEnabled(), hasFocus());
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  painter.drawText(QRect(kSwitchSize.width() + 10, 0, width() - kSwitchSize.width() - 10, height()),
                   Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace sorrelby::settings
