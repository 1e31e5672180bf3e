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
  // Asks before something the user may not want; true when they chose `action` (the default
  // button is Cancel).
  std::function<bool(QWidget* parent, const QString& title, const QString& text, const QString& action)> confirm;
  // The platform's own dialogs.
  static DialogHooks native();
};

}  // namespace sorrelby::app
