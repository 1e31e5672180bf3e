/*
 * Reads and writes one settings entry per dialog title; both functions must open the same store
 * and use key().
 */
#include "app/dialog_folders.h"

#include <QSettings>

namespace sorrelby::app {

namespace {
QString key(const QString& title) { return QStringLiteral("dialogs/") + title; }
}  // namespace

// Returns an empty string when nothing has been kept for this title.
QString lastFolder(const QString& dialogTitle) {
  return QSettings(QStringLiteral("Sorrelby"), QStringLiteral("sorrelby")).value(key(dialogTitle)).toString();
}

void keepFolder(const QString& dialogTitle, const QString& folder) {
  if (folder.isEmpty()) return;
  QSettings(QStringLiteral("Sorrelby"), QStringLiteral("sorrelby")).setValue(key(dialogTitle), folder);
}

}  // namespace sorrelby::app
