#pragma once
// The "Search" field over the two workspace trees.
//  - Enter applies the text as the trees' query (both show only what it selects, with "Clear
//    query" above them, until cleared); a query the language cannot read is not applied: the
//    reason shows beside the field and the place is selected in it.
//  - The field completes query keys and values: the keywords, the metadata fields of the
//    schema, and the values the prepared reports hold ("Extension=pdf").
//  - "Find next" (F3) moves the current tree to the next record whose name holds the text.
//  - When the query changes elsewhere (the Analysis page, "Clear query") the field shows it.
#include <QWidget>
#include <functional>

#include "state/watch.h"
#include "workspace/provider/tree_cells.h"

class QAction;
class QCompleter;
class QLabel;
class QLineEdit;
class QStringListModel;

namespace sorrelby::workspace {

class RecordTreeView;

class SearchField : public QWidget {
  Q_OBJECT
 public:
  // `words` gives the completion entries when the field is about to complete; `tree` the tree
  // find-next moves in.
  SearchField(TreeQueries& queries, std::function<QStringList()> words, std::function<RecordTreeView*()> tree,
              QWidget* parent = nullptr);

  QLineEdit* edit() const { return edit_; }
  // Empty while the text reads as a query.
  QLabel* problemLabel() const { return problem_; }
  QCompleter* completer() const { return completer_; }
  // Ctrl+F: to the field, its text selected. F3: the next record by name.
  QAction* focusAction() const { return focus_; }
  QAction* findNextAction() const { return findNext_; }
  // Removes the query from both trees.
  QAction* clearAction() const { return clear_; }
  // Applies the text as the query (Enter).
  void apply();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showQuery();
  void refreshWords();

  TreeQueries& queries_;
  std::function<QStringList()> words_;
  std::function<RecordTreeView*()> tree_;
  QLineEdit* edit_;
  QLabel* problem_;
  QCompleter* completer_;
  QStringListModel* wordList_;
  QAction* focus_;
  QAction* findNext_;
  QAction* clear_;
  state::Watch queryWatch_;
};

}  // namespace sorrelby::workspace
