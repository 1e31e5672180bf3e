#include "home/main_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/app_state.h"
#include "home/home_frames.h"

namespace sorrelby::home {

MainWindow::MainWindow(client::Connection::Options options, QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Sorrelby"));
  resize(1280, 800);
  connection_ = new client::Connection(std::move(options), this);

  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  lostBanner_ = new QLabel;
  lostBanner_->setObjectName(QStringLiteral("serverLost"));
  lostBanner_->setStyleSheet(
      QStringLiteral("QLabel { background: #fde7e9; color: #a4262c; padding: 6px 12px; font-weight: bold;"
                     " border-bottom: 1px solid #e8a3a9; }"));
  lostBanner_->hide();
  layout->addWidget(lostBanner_);
  frames_ = new QStackedWidget;
  layout->addWidget(frames_, 1);
  setCentralWidget(central);

  showFrame(new PlaceholderFrame(false));
  connect(connection_, &client::Connection::serverLost, this, [this](const QString& description) {
    lostBanner_->setText(QStringLiteral("Connection to the server was lost: %1. What is shown may be out of date; "
                                        "please restart Sorrelby.")
                             .arg(description));
    lostBanner_->show();
  });
  connection_->startUp([this](client::StartResult result) { started(result); });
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
  closing_ = true;
  connection_->shutdown([this] {
    closed_ = true;
    close();
  });
}

}  // namespace sorrelby::home
