#pragma once
// The context menus of the two workspace trees.
#include <functional>

#include "workspace/widgets/record_tree_view.h"

class QMenu;
class QWidget;

namespace sorrelby::service {
class WorkspaceService;
}

namespace sorrelby::workspace {

class RecordTreeModel;

// What the menus use: the service for the output tree's structural edits, the output tree's
// model (its ticks join the clicked record; an edit clears them), and a way to open a record's
// details.
struct ContextMenuDeps {
  service::WorkspaceService& service;
  RecordTreeModel* outputModel;
  SelectionCell* outputSelection;
  std::function<void(int recordId, QWidget* parent)> openDetails;
  // "Copy path" and "Copy name" (left out when not given).
  std::function<void(int recordId)> copyPath = {};
  std::function<void(int recordId)> copyName = {};
};

// "View metadata" and the copy commands in both trees; the structural edits as well in the
// output tree. The caller owns the menu.
QMenu* buildContextMenu(const ContextMenuDeps& deps, bool outputTree, const ClickedItem& item, QWidget* parent);

}  // namespace sorrelby::workspace
