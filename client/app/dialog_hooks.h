#pragma once
// The native dialogs the commands open; tests replace them.
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

namespace sorrelby::app {

struct DialogHooks {
  std::function<QString(QWidget* parent, const QString& title)> pickFolder;
  std::function<QList<QUrl>(QWidget* parent, const QString& title)> pickFiles;
  // The platform's own dialogs.
  static DialogHooks native();
};

}  // namespace sorrelby::app
