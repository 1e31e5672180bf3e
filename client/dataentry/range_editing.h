#pragma once
// Spreadsheet editing of the data-entry grid: Copy (Ctrl+C) puts the selected range on the
// clipboard as tab-separated text, Paste (Ctrl+V) writes such text from the current cell
// down and right, Fill down (Ctrl+D) repeats the top row of the selection in the rows below,
// Delete clears the selected cells; the writes of one operation go together (the pages fetch
// once, after the last). Rows out of view are fetched first (at most DataEntryModel::kMaxRangeRows). The row's context menu adds
// View metadata. The actions act on the grid only while it has the focus, so a menu bar may
// show them too (`actions()`).
#include <QList>
#include <QObject>
#include <functional>

#include "dataentry/data_entry_model.h"

class QAction;
class QTableView;

namespace sorrelby::dataentry {

class RangeEditing : public QObject {
  Q_OBJECT
 public:
  // `openMetadata` shows a record's metadata (by id) over `view`.
  RangeEditing(QTableView* view, DataEntryModel* model, std::function<void(int id)> openMetadata);

  QList<QAction*> actions() const { return {copy_, paste_, fillDown_, clear_}; }

  void copySelection();
  void pasteText(const QString& text);
  void paste();
  void fillDown();
  void clearSelection();

 signals:
  // A range operation could not read its rows (a page failed to load).
  void failed(const QString& error);

 private:
  struct Range {
    int top = -1, left = -1, bottom = -1, right = -1;
    bool valid() const { return top >= 0; }
  };
  // The bounding box of the selected cells, or of the current cell.
  Range selected() const;
  void showMenu(const QPoint& pos);

  QTableView* view_;
  DataEntryModel* model_;
  std::function<void(int)> openMetadata_;
  QAction* copy_;
  QAction* paste_;
  QAction* fillDown_;
  QAction* clear_;
};

}  // namespace sorrelby::dataentry
