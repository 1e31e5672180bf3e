#pragma once
// "Record details": a record's kind, path, size and its whole metadata tree, read-only.
#include <QDialog>

#include "state/watch.h"

class QLabel;
class QStackedWidget;
class QTreeWidget;
class QFormLayout;

namespace sorrelby::app {
class AppState;
}

namespace sorrelby::details {

class RecordDetailsDialog : public QDialog {
  Q_OBJECT
 public:
  RecordDetailsDialog(app::AppState& app, int id, QWidget* parent = nullptr);

  QTreeWidget* metadataTree() const { return tree_; }
  bool isLoaded() const;

 private:
  void refresh();

  app::AppState& app_;
  int id_;
  state::Watch watch_;
  QStackedWidget* stack_;
  QLabel* typeValue_;
  QLabel* pathValue_;
  QLabel* sizeValue_;
  QTreeWidget* tree_;
};

}  // namespace sorrelby::details
