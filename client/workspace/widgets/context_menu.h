#pragma once
// The context menus of the two workspace trees.
#include <QPoint>

class QMenu;
class QWidget;

namespace sorrelby::app {
class AppState;
}

namespace sorrelby::workspace {

struct ClickedItem {
  int id = 0;
  int parentId = 0;
  int childCount = 0;
};

// Builds the menu for an item (never for a root): "View metadata" in the input tree, and the
// structural edits as well in the output tree. The caller owns the menu.
QMenu* buildContextMenu(app::AppState& app, bool outputTree, const ClickedItem& item, QWidget* parent);

// Opens the "Record details" dialog for a record.
void openRecordDetails(app::AppState& app, int id, QWidget* parent);

}  // namespace sorrelby::workspace
