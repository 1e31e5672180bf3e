#pragma once
// "Record details": a record's kind, path, size and its whole metadata tree, read-only.
#include <QDialog>

#include "details/record_details_cell.h"
#include "state/watch.h"

class QLineEdit;
class QStackedWidget;
class QTreeWidget;
class QFormLayout;

namespace sorrelby::details {

class RecordDetailsDialog : public QDialog {
  Q_OBJECT
 public:
  // Shows the record in `cell` (recordDetailsProvider of its id), watching it while open.
  explicit RecordDetailsDialog(RecordDetailsCell* cell, QWidget* parent = nullptr);

  QTreeWidget* metadataTree() const { return tree_; }
  bool isLoaded() const;
  // The Type, Path and Size values as shown.
  QString typeText() const;
  QString pathText() const;
  QString sizeText() const;

 private:
  void refresh();

  RecordDetailsCell* cell_;
  state::Watch watch_;
  QStackedWidget* stack_;
  QLineEdit* typeValue_;
  QLineEdit* pathValue_;
  QLineEdit* sizeValue_;
  QTreeWidget* tree_;
};

// Lets a click open a read-only line on each value of a tree made by addViewableChildren.
void markValuesSelectable(QTreeWidget* tree);

// Opens the dialog for a record, deleted when closed.
void openRecordDetails(RecordDetailsFamily& family, int id, QWidget* parent);

}  // namespace sorrelby::details
