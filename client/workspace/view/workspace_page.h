#pragma once
// The Workspace pane: both command bars, the input and output trees, and the link buttons.
#include <QWidget>

#include "client/job_waiter.h"

class QPushButton;

namespace sorrelby::app {
class AppState;
}

namespace sorrelby::workspace {

class InfoBar;
class InputCommandBar;
class OutputCommandBar;
class RecordTreeView;

class RecordsPage : public QWidget {
  Q_OBJECT
 public:
  explicit RecordsPage(app::AppState& app, QWidget* parent = nullptr);

  InputCommandBar* inputBar() const { return inputBar_; }
  OutputCommandBar* outputBar() const { return outputBar_; }
  RecordTreeView* inputTree() const { return inputTree_; }
  RecordTreeView* outputTree() const { return outputTree_; }
  QPushButton* linkToOutput() const { return toOutput_; }
  QPushButton* linkToInput() const { return toInput_; }
  InfoBar* infoBar() const { return infoBar_; }

  // The commit outcome over the page.
  void showCommitResult(const client::JobResult& result);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeInfoBar();

  app::AppState& app_;
  InputCommandBar* inputBar_;
  OutputCommandBar* outputBar_;
  RecordTreeView* inputTree_;
  RecordTreeView* outputTree_;
  QPushButton* toOutput_;
  QPushButton* toInput_;
  InfoBar* infoBar_;
};

}  // namespace sorrelby::workspace
