#pragma once
// The Checklists pane: a command bar with "Load checklist", then the loaded checklist: its
// heading, a thin rule and one row per step (checklist_delegate.h). A step's run button starts
// its job through the workspace service (listed on the Tasks page, with an empty scope); the
// row shows a ring while the job runs and ticks the step when the job ended, whether it
// succeeded or failed. A job the server refused leaves the step as it was.
#include <QPointer>
#include <QWidget>
#include <functional>

#include "service/workspace_service.h"

class QLabel;
class QListView;
class QPushButton;
class QTimer;

namespace sorrelby::checklist {

class ChecklistDelegate;
class ChecklistModel;

// Lets the user choose a checklist and reads it; calls `loaded` with its label and steps only
// when one was chosen and read.
using ChecklistChooser = std::function<void(
    QWidget* parent, std::function<void(const QString& label, const QList<::sorrelby::v1::ChecklistItem>& steps)> loaded)>;

struct ChecklistPageDeps {
  service::WorkspaceService& service;  // starts the steps' jobs
  ChecklistChooser chooseChecklist;    // the load dialog
};

class ChecklistPage : public QWidget {
  Q_OBJECT
 public:
  explicit ChecklistPage(ChecklistPageDeps deps, QWidget* parent = nullptr);

  ChecklistModel* model() const { return model_; }
  QListView* view() const { return view_; }
  QPushButton* loadButton() const { return load_; }
  QLabel* heading() const { return heading_; }
  // What the page says before a checklist is loaded.
  QLabel* hint() const { return hint_; }
  // The open help tip, if any.
  QWidget* helpTip() const { return tip_; }

  // Runs the job of `step` as its run button does.
  void run(int step);
  void showHelp(int step);
  // Replaces the shown checklist, as confirming the load dialog does.
  void load(const QString& label, const QList<::sorrelby::v1::ChecklistItem>& steps);

 private:
  void animate();

  ChecklistPageDeps deps_;
  ChecklistModel* model_;
  ChecklistDelegate* delegate_;
  QPushButton* load_;
  QWidget* body_;
  QLabel* heading_;
  QLabel* hint_;
  QListView* view_;
  QTimer* spin_;
  QPointer<QWidget> tip_;
  int phase_ = 0;
};

}  // namespace sorrelby::checklist
