/*
 * Draws line icons as vector shapes on a grid of 20 by 20 units and renders them at several pixel
 * sizes. glyphIcon() prepares a transparent pixmap per size and scales the painter, and draw()
 * then issues the same shapes whatever the size.
 */
#include "app/glyphs.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <cmath>

namespace sorrelby::app {

namespace {

// Coordinates and the pen width are in grid units, so both follow the painter's scale: the 1.6 pen
// comes out 1.28 pixels wide at size 16 and 3.2 at size 40. A new shape should stay within 0 to
// 20, with room for half the pen width, or its edge is cut off.
void draw(QPainter& p, Glyph glyph, const QColor& c) {
  QPen pen(c, 1.6);
  pen.setJoinStyle(Qt::RoundJoin);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  QColor fill = c;
  // The fill is the line colour at alpha 70 of 255, about 27 percent, so outlines stay visible
  // over it.
  fill.setAlpha(70);
  switch (glyph) {
    case Glyph::Folder: {
      QPainterPath path;
      path.moveTo(2, 5);
      path.lineTo(7, 5);
      path.lineTo(9, 7);
      path.lineTo(18, 7);
      path.lineTo(18, 17);
      path.lineTo(2, 17);
      path.closeSubpath();
      p.setBrush(fill);
      p.drawPath(path);
      break;
    }
    case Glyph::Document: {
      QPainterPath path;
      path.moveTo(5, 2);
      path.lineTo(12, 2);
      path.lineTo(16, 6);
      path.lineTo(16, 18);
      path.lineTo(5, 18);
      path.closeSubpath();
      p.setBrush(fill);
      p.drawPath(path);
      p.drawLine(QPointF(12, 2), QPointF(12, 6));
      p.drawLine(QPointF(12, 6), QPointF(16, 6));
      break;
    }
    case Glyph::Archive: {
      p.setBrush(fill);
      p.drawRect(QRectF(3, 6, 14, 11));
      p.drawRect(QRectF(2, 3, 16, 3));
      // Four dashes one unit long, starting at y = 8, 10, 12 and 14.
      for (int y = 8; y < 16; y += 2) p.drawLine(QPointF(10, y), QPointF(10, y + 1));
      break;
    }
    case Glyph::Grouping: {
      // The outer frame stays hollow; the brush is set afterwards so that just the four squares
      // inside are tinted.
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(2, 2, 16, 16), 3, 3);
      p.setBrush(fill);
      p.drawRect(QRectF(5, 5, 4, 4));
      p.drawRect(QRectF(11, 5, 4, 4));
      p.drawRect(QRectF(5, 11, 4, 4));
      p.drawRect(QRectF(11, 11, 4, 4));
      break;
    }
    case Glyph::Pointer: {
      p.drawLine(QPointF(4, 16), QPointF(16, 4));
      p.drawLine(QPointF(9, 4), QPointF(16, 4));
      p.drawLine(QPointF(16, 4), QPointF(16, 11));
      break;
    }
    case Glyph::Workspace: {
      // No brush is set in this case, and a new painter has none, so both panes are plain
      // outlines.
      p.drawRect(QRectF(2, 3, 7, 14));
      p.drawRect(QRectF(11, 3, 7, 14));
      break;
    }
    case Glyph::Analysis: {
      p.setBrush(fill);
      p.drawRect(QRectF(3, 10, 3, 7));
      p.drawRect(QRectF(8.5, 5, 3, 12));
      p.drawRect(QRectF(14, 8, 3, 9));
      break;
    }
    case Glyph::DataEntry: {
      p.drawRect(QRectF(2, 3, 16, 14));
      p.drawLine(QPointF(2, 7.5), QPointF(18, 7.5));
      p.drawLine(QPointF(2, 12), QPointF(18, 12));
      p.drawLine(QPointF(8, 3), QPointF(8, 17));
      break;
    }
    case Glyph::Checklist: {
      for (int i = 0; i < 3; ++i) {
        // Rows fall at y = 4, 9.5 and 15; the tick reaches 1.5 units above and below its row.
        const double y = 4 + i * 5.5;
        p.drawLine(QPointF(2, y), QPointF(3.5, y + 1.5));
        p.drawLine(QPointF(3.5, y + 1.5), QPointF(6, y - 1.5));
        p.drawLine(QPointF(9, y), QPointF(18, y));
      }
      break;
    }
    case Glyph::Globe: {
      p.drawEllipse(QRectF(2, 2, 16, 16));
      p.drawEllipse(QRectF(6.5, 2, 7, 16));
      p.drawLine(QPointF(2, 10), QPointF(18, 10));
      break;
    }
    case Glyph::Tasks: {
      p.drawEllipse(QRectF(2, 2, 16, 16));
      p.drawLine(QPointF(10, 10), QPointF(10, 5));
      p.drawLine(QPointF(10, 10), QPointF(14, 12));
      break;
    }
    case Glyph::Settings: {
      p.drawEllipse(QRectF(7, 7, 6, 6));
      for (int i = 0; i < 8; ++i) {
        // Eight spokes 45 degrees apart, running from radius 5 to 8 around the centre (10, 10).
        // The first goes from (15, 10) to (18, 10), leaving a gap to the ring of radius 3.
        const double a = i * M_PI / 4;
        p.drawLine(QPointF(10 + 5 * std::cos(a), 10 + 5 * std::sin(a)),
                   QPointF(10 + 8 * std::cos(a), 10 + 8 * std::sin(a)));
      }
      break;
    }
    case Glyph::ArrowRight:
    case Glyph::ArrowLeft: {
      const bool right = glyph == Glyph::ArrowRight;
      // The left arrow mirrors the right one about x = 10: each value is 20 minus its counterpart,
      // so tip 17 becomes 3 and wing 11 becomes 9.
      const double tip = right ? 17 : 3, tail = right ? 3 : 17, wing = right ? 11 : 9;
      p.drawLine(QPointF(tail, 10), QPointF(tip, 10));
      p.drawLine(QPointF(tip, 10), QPointF(wing, 4));
      p.drawLine(QPointF(tip, 10), QPointF(wing, 16));
      break;
    }
    case Glyph::Menu: {
      for (int y : {5, 10, 15}) p.drawLine(QPointF(3, y), QPointF(17, y));
      break;
    }
  }
}

}  // namespace

QIcon glyphIcon(Glyph glyph, const QColor& colour) {
  QIcon icon;
  for (int size : {16, 20, 32, 40}) {
    QPixmap pixmap(size, size);
    // A new pixmap's contents are undefined, so it has to be cleared before painting.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The divisor is a double on purpose: 16 / 20.0 gives 0.8, where whole-number division would
    // give 0 and flatten the drawing.
    p.scale(size / 20.0, size / 20.0);
    draw(p, glyph, colour);
    icon.addPixmap(pixmap);
  }
  return icon;
}

// Reads the palette on each call, so an icon made earlier keeps its old colour after a palette
// change.
QColor defaultIconColour() {
  return QApplication::palette().color(QPalette::Active, QPalette::WindowText);
}

}  // namespace sorrelby::app
