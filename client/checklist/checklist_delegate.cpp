/*
 * Paints each checklist row and handles clicks and keys on it. paint and editorEvent both take
 * their rectangles from geometry, so a part moved there moves for drawing and clicking alike.
 * State is read from the model's roles on each call, ticks are written back through setData, and
 * help and run requests leave as signals. The ring's angle is the one value kept here, and it is
 * set from outside.
 */
#include "checklist/checklist_delegate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>

#include "checklist/checklist_model.h"

namespace sorrelby::checklist {

// Lays the parts out from left to right, each placed from the one before. A row at (0, 0), 40
// high, puts the box at (4, 4), the info button at (475, 8), the tick at (517, 10) and the run
// button at (550, 6). QRect::right() is left + width - 1, so the box's right edge is 503, not 504.
// Without help or a job the matching rectangle stays null.
StepGeometry ChecklistDelegate::geometry(const QRect& row, bool hasHelp, bool hasJob) {
  StepGeometry g;
  const int top = row.top() + (row.height() - kBoxHeight) / 2;
  g.box = QRect(row.left() + 4, top, kBoxWidth, kBoxHeight);
  if (hasHelp) g.info = QRect(g.box.right() - 28, top + 4, 24, 24);
  g.tick = QRect(g.box.right() + 14, top + 6, 20, 20);
  if (hasJob) g.run = QRect(g.tick.right() + 14, top + 2, 64, 28);
  return g;
}

void ChecklistDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const bool hasHelp = !index.data(ChecklistModel::HelpRole).toString().isEmpty();
  const bool hasJob = index.data(ChecklistModel::JobRole).toInt() != 0;
  const StepGeometry g = geometry(option.rect, hasHelp, hasJob);
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  const bool focused = option.state & QStyle::State_HasFocus;
  p->setPen(QPen(focused ? QColor(0x0f, 0x6c, 0xbd) : QColor(0xe0, 0xe0, 0xe0), 1));
  p->setBrush(QColor(0xfa, 0xfa, 0xfa));
  // The half-pixel inset centres the one-pixel outline on pixels, so it comes out sharp.
  p->drawRoundedRect(QRectF(g.box).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  // With help the text stops 36 pixels from the right edge, clear of the info button that starts
  // at 28.
  const QRect text = g.box.adjusted(10, 0, hasHelp ? -36 : -10, 0);
  p->setPen(option.palette.color(QPalette::Text));
  p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
              option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
  if (hasHelp) {
    p->setPen(QPen(QColor(0x0f, 0x6c, 0xbd), 1.5));
    p->setBrush(Qt::NoBrush);
    p->drawEllipse(QRectF(g.info).adjusted(3, 3, -3, -3));
    QFont f = p->font();
    f.setBold(true);
    p->setFont(f);
    p->drawText(g.info, Qt::AlignCenter, QStringLiteral("i"));
    p->setFont(option.font);
  }
  if (index.data(ChecklistModel::LockedRole).toBool()) {
    // A padlock: shackle and body.
    p->setPen(QPen(QColor(0x60, 0x60, 0x60), 2));
    p->setBrush(Qt::NoBrush);
    // Qt's arc angles are in sixteenths of a degree, so this is the upper half of the ellipse.
    p->drawArc(QRectF(g.tick.left() + 5, g.tick.top() + 1, 10, 12), 0, 180 * 16);
    p->drawLine(QPointF(g.tick.left() + 5, g.tick.top() + 7), QPointF(g.tick.left() + 5, g.tick.top() + 10));
    p->drawLine(QPointF(g.tick.left() + 15, g.tick.top() + 7), QPointF(g.tick.left() + 15, g.tick.top() + 10));
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(0x60, 0x60, 0x60));
    p->drawRoundedRect(QRectF(g.tick.left() + 2, g.tick.top() + 9, 16, 11), 2, 2);
  } else {
    QStyleOptionButton box;
    box.rect = g.tick;
    box.palette = QApplication::palette();
    box.state = QStyle::State_Enabled |
                (index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
    QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, p, nullptr);
  }
  if (hasJob) {
    // Index 0 is a running job too; a negative value means none.
    if (index.data(ChecklistModel::RunningRole).toInt() >= 0) {
      const QRectF ring(g.run.left() + 2, g.run.center().y() - 10, 20, 20);
      p->setPen(QPen(QColor(0xe0, 0xe0, 0xe0), 3));
      p->setBrush(Qt::NoBrush);
      p->drawEllipse(ring.adjusted(2, 2, -2, -2));
      p->setPen(QPen(QColor(0x0f, 0x6c, 0xbd), 3, Qt::SolidLine, Qt::RoundCap));
      // Positive angles run counter-clockwise from three o'clock, so negating the phase turns the
      // ring clockwise: at phase 90 the 100-degree arc starts at six o'clock.
      p->drawArc(ring.adjusted(2, 2, -2, -2), -phase_ * 16, 100 * 16);
    } else {
      QStyleOptionButton button;
      button.rect = g.run;
      button.text = QStringLiteral("Run");
      button.state = QStyle::State_Enabled | QStyle::State_Raised;
      // The application's style and palette, not the view's: the view carries a style sheet
      // (transparent background) under which a button comes out as a black block.
      button.palette = QApplication::palette();
      button.fontMetrics = option.fontMetrics;
      button.direction = option.direction;
      QApplication::style()->drawControl(QStyle::CE_PushButton, &button, p, nullptr);
    }
  }
  p->restore();
}

QSize ChecklistDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  // Comes to 624 pixels. Room for the run button is kept even when a step has no job, so every row
  // has the same width.
  return {kBoxWidth + 4 + 14 + 20 + 14 + 64 + 8, kRowHeight};
}

bool ChecklistDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
  const bool hasHelp = !index.data(ChecklistModel::HelpRole).toString().isEmpty();
  const bool hasJob = index.data(ChecklistModel::JobRole).toInt() != 0;
  const bool running = index.data(ChecklistModel::RunningRole).toInt() >= 0;
  const StepGeometry g = geometry(option.rect, hasHelp, hasJob);
  auto toggle = [&] {
    // A locked step lacks this flag, so neither a click on its padlock nor Space changes it.
    if (!(index.flags() & Qt::ItemIsUserCheckable)) return false;
    const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    return model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
  };
  if (event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const QPoint pos = mouse->position().toPoint();
    if (hasHelp && g.info.contains(pos)) {
      emit helpRequested(index, g.box);
      return true;
    }
    if (g.tick.contains(pos)) return toggle();
    // The ring is drawn in this rectangle, so the running check keeps a click on it from asking
    // for the job again.
    if (hasJob && !running && g.run.contains(pos)) {
      emit runRequested(index);
      return true;
    }
    return false;
  }
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Space) return toggle();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && hasJob && !running) {
      emit runRequested(index);
      return true;
    }
    if (key == Qt::Key_F1 && hasHelp) {
      emit helpRequested(index, g.box);
      return true;
    }
  }
  return false;
}

}  // namespace sorrelby::checklist
