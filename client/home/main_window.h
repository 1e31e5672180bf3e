#pragma once
// The application window: owns the server connection and the state cells, shows the start-up,
// error or home frame, and stops the server when closed.
#include <QMainWindow>
#include <memory>

#include "client/connection.h"

class QLabel;
class QPushButton;
class QSettings;
class QStackedWidget;

namespace sorrelby::app {
class AppState;
}

namespace sorrelby::workspacefile {
class FileActions;
}

namespace sorrelby::home {

class AppMenus;
class HomePage;
class LayoutMemory;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  // `settings` keeps the layout between runs (the user's own when none is given).
  explicit MainWindow(client::Connection::Options options = {}, QSettings* settings = nullptr,
                      QWidget* parent = nullptr);
  ~MainWindow() override;

  enum class Frame { StartUp, Error, Home };
  Frame frame() const { return frame_; }
  HomePage* homePage() const { return home_; }
  app::AppState* appState() const { return app_.get(); }
  client::Connection* connection() const { return connection_; }
  // The one-line notice shown when the server went away, and its "Restart server" button.
  QLabel* lostBanner() const { return lostBanner_; }
  QPushButton* restartButton() const { return restart_; }
  AppMenus* menus() const { return menus_; }
  // The workspace's file: the File menu's actions of this run (none before the home frame).
  workspacefile::FileActions* fileActions() const { return files_; }
  // Starts a fresh server after the old one went away (its workspace is gone with it).
  void restartServer();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void started(const client::StartResult& result);
  void showFrame(QWidget* frame);
  void connectToServer();
  void serverLost(const QString& description);

  void keepLayout();

  client::Connection::Options options_;
  QSettings* settings_;
  std::unique_ptr<LayoutMemory> memory_;
  AppMenus* menus_;
  workspacefile::FileActions* files_ = nullptr;
  client::Connection* connection_ = nullptr;
  QWidget* lostRow_;
  QPushButton* restart_;
  std::unique_ptr<app::AppState> app_;
  QLabel* lostBanner_;
  QStackedWidget* frames_;
  HomePage* home_ = nullptr;
  Frame frame_ = Frame::StartUp;
  bool closing_ = false;
  bool closed_ = false;
};

}  // namespace sorrelby::home
