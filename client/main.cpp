// sorrelby: the desktop client. Starts its own server and shows the workspace.
#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include "home/main_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Sorrelby"));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  // Light theme whatever the desktop's scheme.
  QPalette palette = QApplication::style()->standardPalette();
  palette.setColor(QPalette::Window, QColor(0xFA, 0xFA, 0xFA));
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Highlight, QColor(0x00, 0x5F, 0xB8));
  QApplication::setPalette(palette);

  sorrelby::home::MainWindow window;
  window.show();
  return app.exec();
}
