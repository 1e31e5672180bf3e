#pragma once
// The command bars above the two workspace trees.
#include <QToolBar>

#include "client/job_waiter.h"
#include "state/watch.h"

class QMenu;

namespace sorrelby::app {
class AppState;
}

namespace sorrelby::workspace {

class InputCommandBar : public QToolBar {
  Q_OBJECT
 public:
  explicit InputCommandBar(app::AppState& app, QWidget* parent = nullptr);

  // "Add local directory" and "Add local file(s)", with their dialogs.
  void putFilePath();
  void putFilePaths();

 private:
  app::AppState& app_;
};

class OutputCommandBar : public QToolBar {
  Q_OBJECT
 public:
  explicit OutputCommandBar(app::AppState& app, QWidget* parent = nullptr);

  void putOutputDir();
  void commit();
  QMenu* tableLayoutsMenu() const { return tableLayouts_; }

 signals:
  // The commit ended: show its outcome over the page.
  void committed(const sorrelby::client::JobResult& result);

 private:
  void getTableLayouts();

  app::AppState& app_;
  QMenu* tableLayouts_;
  state::Watch tablesWatch_;
};

}  // namespace sorrelby::workspace
