#include "workspace/widgets/context_menu.h"

#include <QEvent>
#include <QMenu>
#include <QPointer>

#include "app/glyphs.h"
#include "service/workspace_service.h"
#include "workspace/provider/graph_edits.h"
#include "workspace/tree/record_tree_model.h"
#include "workspace/widgets/record_icons.h"

namespace sorrelby::workspace {

namespace {

// Tree menus are quick choices: they close once the pointer has left them.
class CloseOnLeave : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Leave) static_cast<QMenu*>(watched)->close();
    return false;
  }
};

}  // namespace

QMenu* buildContextMenu(const ContextMenuDeps& deps, bool outputTree, const ClickedItem& item, QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->installEventFilter(new CloseOnLeave(menu));
  const int id = item.id;
  auto open = deps.openDetails;
  menu->addAction(QStringLiteral("View metadata"), parent, [open, id, parent] {
    if (open) open(id, parent);
  });
  if (deps.copyPath) menu->addAction(QStringLiteral("Copy path"), parent, [copy = deps.copyPath, id] { copy(id); });
  if (deps.copyName) menu->addAction(QStringLiteral("Copy name"), parent, [copy = deps.copyName, id] { copy(id); });
  if (!outputTree) return menu;

  service::WorkspaceService* service = &deps.service;
  QPointer<RecordTreeModel> model = deps.outputModel;
  SelectionCell* selection = deps.outputSelection;
  // Each entry's label also names its step in the edit history ("Undo Flatten").
  auto add = [&](const QIcon& icon, const QString& label, OutputEdit kind) {
    menu->addAction(icon, label, parent, [service, model, selection, id, kind, label] {
      service->editGraph(editRequest(kind, id, selection ? selection->value() : QList<int>{}),
                         [model](const service::EditResult& result) {
                           // The edited records are no longer what the ticks meant.
                           if (result.ok && model) model->clearTicks();
                         },
                         label);
    });
  };
  add(app::glyphIcon(app::Glyph::Folder, kVirtualPurple), QStringLiteral("Add folder"), OutputEdit::AddFolder);
  add(app::glyphIcon(app::Glyph::Grouping, kVirtualPurple), QStringLiteral("Group selected"),
      OutputEdit::GroupSelected);
  add({}, QStringLiteral("Group each selected sibling"), OutputEdit::GroupEachSibling);
  // The edit moves the record into the folder shown just above it (the last, deepest folder of
  // the preceding sibling, or the grandparent when there is none): named for what it does.
  if (item.parentId > 2) add({}, QStringLiteral("Move into folder above"), OutputEdit::MoveUp);
  add({}, QStringLiteral("Move Down"), OutputEdit::MoveDown);
  if (item.childCount > 0) {
    add({}, QStringLiteral("Flatten"), OutputEdit::Flatten);
    add({}, QStringLiteral("Flatten all"), OutputEdit::FlattenAll);
  }
  return menu;
}

}  // namespace sorrelby::workspace
