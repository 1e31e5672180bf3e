#include "home/main_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/app_state.h"
#include "home/app_menus.h"
#include "home/home_frames.h"
#include "home/layout_memory.h"
#include "workspacefile/file_actions.h"

namespace sorrelby::home {

MainWindow::MainWindow(client::Connection::Options options, QSettings* settings, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)),
      settings_(settings ? settings : new QSettings(QStringLiteral("Sorrelby"), QStringLiteral("sorrelby"), this)),
      memory_(std::make_unique<LayoutMemory>(*settings_)) {
  setWindowTitle(QStringLiteral("Sorrelby"));
  resize(1280, 800);
  memory_->restoreWindow(this);
  menus_ = new AppMenus(this);

  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  lostRow_ = new QWidget;
  lostRow_->setObjectName(QStringLiteral("serverLostRow"));
  lostRow_->setStyleSheet(QStringLiteral("#serverLostRow { background: #fde7e9; border-bottom: 1px solid #e8a3a9; }"));
  auto* lostLayout = new QHBoxLayout(lostRow_);
  lostLayout->setContentsMargins(12, 4, 12, 4);
  lostBanner_ = new QLabel;
  lostBanner_->setObjectName(QStringLiteral("serverLost"));
  lostBanner_->setWordWrap(true);
  lostBanner_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lostBanner_->setStyleSheet(QStringLiteral("QLabel { color: #a4262c; font-weight: bold; }"));
  restart_ = new QPushButton(QStringLiteral("Restart server"));
  restart_->setObjectName(QStringLiteral("restartServer"));
  connect(restart_, &QPushButton::clicked, this, [this] { restartServer(); });
  lostLayout->addWidget(lostBanner_, 1);
  lostLayout->addWidget(restart_);
  lostBanner_->hide();
  lostRow_->hide();
  layout->addWidget(lostRow_);
  frames_ = new QStackedWidget;
  layout->addWidget(frames_, 1);
  setCentralWidget(central);

  showFrame(new PlaceholderFrame(false));
  connectToServer();
}

void MainWindow::connectToServer() {
  connection_ = new client::Connection(options_, this);
  connect(connection_, &client::Connection::serverLost, this, &MainWindow::serverLost);
  connection_->startUp([this](client::StartResult result) { started(result); });
}

void MainWindow::serverLost(const QString& description) {
  lostBanner_->setText(QStringLiteral("The server stopped (%1). Commands are off until it runs again; restarting "
                                      "it starts an empty workspace.")
                           .arg(description));
  lostBanner_->show();
  lostRow_->show();
  // Nothing can be asked of a server that is gone: every page's commands go off. The Tasks
  // page stays readable (and its Cancel buttons have nothing left to cancel).
  if (home_) home_->setCommandsEnabled(false, QStringLiteral("The server stopped; restart it from the banner at the top."));
  menus_->setCommandsEnabled(false);
}

void MainWindow::restartServer() {
  lostBanner_->hide();
  lostRow_->hide();
  keepLayout();
  menus_->attach(nullptr);
  menus_->setCommandsEnabled(true);
  // Pages watch the old run's cells: take them down before the state they watch.
  while (frames_->count() > 0) {
    QWidget* old = frames_->widget(0);
    frames_->removeWidget(old);
    delete old;
  }
  home_ = nullptr;
  files_ = nullptr;  // went with the home frame
  app_.reset();
  client::Connection* old = connection_;
  disconnect(old, nullptr, this, nullptr);
  old->deleteLater();  // kills what is left of the old process
  frame_ = Frame::StartUp;
  showFrame(new PlaceholderFrame(false));
  connectToServer();
}

void MainWindow::keepLayout() {
  memory_->saveWindow(this);
  if (home_) memory_->saveHome(home_);
}

MainWindow::~MainWindow() {
  // Pages watch cells; take them down before the cells they watch.
  delete frames_;
  frames_ = nullptr;
  app_.reset();
}

void MainWindow::started(const client::StartResult& result) {
  if (!result.ok) {
    frame_ = Frame::Error;
    showFrame(new PlaceholderFrame(true, result.error));
    return;
  }
  app_ = std::make_unique<app::AppState>(connection_->client());
  home_ = buildHomePage(*app_, connection_->dataDirectory());
  frame_ = Frame::Home;
  showFrame(home_);
  memory_->restoreHome(home_);
  menus_->attach(home_);
  menus_->setUndoStack(app_->history().stack());
  // New: the server ends normally (its recovery file goes), then a fresh one starts.
  auto startOver = [this] {
    connection_->shutdown([this] { QTimer::singleShot(0, this, [this] { restartServer(); }); });
  };
  files_ = new workspacefile::FileActions(
      {this, app_->service(), app_->runningTasksProvider(), startOver, settings_}, home_);
  menus_->insertFileActions(files_->menuActions());
}

void MainWindow::showFrame(QWidget* frame) {
  while (frames_->count() > 0) {
    QWidget* old = frames_->widget(0);
    frames_->removeWidget(old);
    old->deleteLater();
  }
  frames_->addWidget(frame);
  frames_->setCurrentWidget(frame);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (closed_) {
    event->accept();
    return;
  }
  // Stop the server first; the window closes once that is done.
  event->ignore();
  if (closing_) return;
  if (files_) {
    // Unsaved changes are saved or given up first.
    files_->guard(QStringLiteral("Closing"), [this] {
      files_->endedNormally();
      files_ = nullptr;
      // Qt ignores a close() made while this event is still being handled: close again from
      // the event loop.
      QTimer::singleShot(0, this, [this] { close(); });
    });
    return;
  }
  closing_ = true;
  keepLayout();
  connection_->shutdown([this] {
    closed_ = true;
    close();
  });
}

}  // namespace sorrelby::home
