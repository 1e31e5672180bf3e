#pragma once
// The frames that fill the window: start-up (while the server starts), error (it did not), and
// home (the navigation pane with the seven pages).
#include <QWidget>

#include "home/pane_selection.h"
#include "state/computed_cell.h"
#include "state/watch.h"

class QStackedWidget;

namespace sorrelby::workspace {
class InfoBar;
}

namespace sorrelby::app {
class AppState;
}

namespace sorrelby::home {

class NavigationPane;

// Start-up and error frames: six inert entries; the error frame's Workspace page says why.
class PlaceholderFrame : public QWidget {
  Q_OBJECT
 public:
  PlaceholderFrame(bool error, const QString& detail = {}, QWidget* parent = nullptr);
  NavigationPane* pane() const { return pane_; }

 private:
  NavigationPane* pane_;
};

class HomePage : public QWidget {
  Q_OBJECT
 public:
  // `pages` in pane order; `panes` says which is shown, `runningTasks` counts the Tasks badge.
  HomePage(home::PaneSelection* panes, state::ComputedCell<int>* runningTasks, const QList<QWidget*>& pages,
           QWidget* parent = nullptr);

  NavigationPane* pane() const { return pane_; }
  QWidget* page(int index) const;
  int pageCount() const { return pages_.size(); }
  int currentIndex() const;
  PaneSelection* paneSelection() const { return panes_; }
  // Turns every page's commands off (the server is gone, `why` says so) or on again;
  // navigation stays.
  void setCommandsEnabled(bool enabled, const QString& why = {});
  // A failed edit, shown on the notice bar of the page in front (where the user made it).
  void showFailure(const QString& action, const QString& error, const QString& detail);
  // The notice bar of a page.
  workspace::InfoBar* noticeBar(int index) const;

 private:
  void showSelection();

  QList<QWidget*> pages_;
  QList<workspace::InfoBar*> bars_;
  PaneSelection* panes_;
  state::ComputedCell<int>* runningTasks_;
  NavigationPane* pane_;
  QStackedWidget* stack_;
  state::Watch paneWatch_;
  state::Watch tasksWatch_;
};

// Builds the seven pages from the run's state and the home frame that shows them. This is the
// one place that hands each page the service and cells it uses. `dataDirectory` is the
// server's data directory from its About answer.
HomePage* buildHomePage(app::AppState& app, const QString& dataDirectory = {});

}  // namespace sorrelby::home
