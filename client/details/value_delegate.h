#pragma once
// Draws the value column of a read-only metadata tree: long values (checksums, paths) wrap
// anywhere instead of ending in "...", and a click opens a read-only line on the value so it
// can be selected and copied. The model is never changed.
#include <QStyledItemDelegate>

class QTreeView;

namespace sorrelby::details {

class ValueDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  // `valueColumn` is the column drawn wrapped; rows grow to fit as `view`'s columns resize.
  ValueDelegate(QTreeView* view, int valueColumn);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

 private:
  int textWidth() const;

  QTreeView* view_;
  int column_;
};

// Sets up `view` to show values through a ValueDelegate (wrapping, click to select) and adds
// "Copy value" to its context menu and to Ctrl+C.
void makeValuesCopyable(QTreeView* view, int valueColumn);

}  // namespace sorrelby::details
