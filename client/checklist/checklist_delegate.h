#pragma once
// Draws a checklist step: a 500-pixel box with the step's label (and an information button at
// its right end when the step has help), then a lock or the tick box, then, for a step with a
// job, a "Run" button or a spinning ring while its job runs. Clicks on those parts tick the
// step through the model, or ask for the help tip or the run. The keyboard does the same:
// Space ticks, Return runs, F1 shows the help.
#include <QStyledItemDelegate>

namespace sorrelby::checklist {

struct StepGeometry {
  QRect box, info, tick, run;
};

class ChecklistDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kBoxWidth = 500, kBoxHeight = 32, kRowHeight = 40;
  using QStyledItemDelegate::QStyledItemDelegate;

  static StepGeometry geometry(const QRect& row, bool hasHelp, bool hasJob);
  // The ring's turn, 0 to 359 degrees; the view advances it while a job runs.
  void setPhase(int degrees) { phase_ = degrees; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 signals:
  void helpRequested(const QModelIndex& index, const QRect& box);
  void runRequested(const QModelIndex& index);

 private:
  int phase_ = 0;
};

}  // namespace sorrelby::checklist
