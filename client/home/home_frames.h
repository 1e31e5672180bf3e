#pragma once
// The frames that fill the window: start-up (while the server starts), error (it did not), and
// home (the navigation pane with the seven pages).
#include <QWidget>

#include "state/watch.h"

class QStackedWidget;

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
  explicit HomePage(app::AppState& app, QWidget* parent = nullptr);

  NavigationPane* pane() const { return pane_; }
  QWidget* page(int index) const;
  int currentIndex() const;

 private:
  void showSelection();

  app::AppState& app_;
  NavigationPane* pane_;
  QStackedWidget* stack_;
  state::Watch paneWatch_;
  state::Watch tasksWatch_;
};

}  // namespace sorrelby::home
