#pragma once
// The Tasks pane: every job followed in the task list, newest first, with its outcome.
#include <QWidget>

#include "state/watch.h"

class QTableWidget;

namespace sorrelby::app {
class AppState;
}

namespace sorrelby::tasks {

class TasksPage : public QWidget {
  Q_OBJECT
 public:
  explicit TasksPage(app::AppState& app, QWidget* parent = nullptr);
  QTableWidget* table() const { return table_; }

 private:
  void refresh();

  app::AppState& app_;
  state::Watch watch_;
  QTableWidget* table_;
};

}  // namespace sorrelby::tasks
