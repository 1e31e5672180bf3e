#pragma once
// The folder each file dialog was last used in, kept between runs in the user's settings under
// the dialog's title, so a dialog opens where the user last went with it.
#include <QString>

namespace sorrelby::app {

QString lastFolder(const QString& dialogTitle);
// Keeps `folder` for the dialog (nothing for an empty one: the dialog was cancelled).
void keepFolder(const QString& dialogTitle, const QString& folder);

}  // namespace sorrelby::app
