#include "workspace/widgets/context_menu.h"

#include <QEvent>
#include <QMenu>

#include "app/app_state.h"
#include "details/record_details_dialog.h"
#include "workspace/provider/graph_edits.h"
#include "workspace/provider/workspace_provider.h"
#include "workspace/widgets/record_icons.h"

namespace sorrelby::workspace {

void openRecordDetails(app::AppState& app, int id, QWidget* parent) {
  auto* dialog = new details::RecordDetailsDialog(app, id, parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
}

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

QMenu* buildContextMenu(app::AppState& app, bool outputTree, const ClickedItem& item, QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->installEventFilter(new CloseOnLeave(menu));
  const int id = item.id;
  menu->addAction(QStringLiteral("View metadata"), parent, [&app, id, parent] { openRecordDetails(app, id, parent); });
  if (!outputTree) return menu;

  auto edit = [&app, id](OutputEdit kind) {
    return [&app, id, kind] {
      app.outputRecordsProvider()->editGraph(editRequest(kind, id, app.outputSelectionProvider()->value()));
    };
  };
  menu->addAction(app::glyphIcon(app::Glyph::Folder, kVirtualPurple), QStringLiteral("Add folder"), parent,
                  edit(OutputEdit::AddFolder));
  menu->addAction(app::glyphIcon(app::Glyph::Grouping, kVirtualPurple), QStringLiteral("Group selected"), parent,
                  edit(OutputEdit::GroupSelected));
  menu->addAction(QStringLiteral("Group each selected sibling"), parent, edit(OutputEdit::GroupEachSibling));
  if (item.parentId > 2) menu->addAction(QStringLiteral("Move up"), parent, edit(OutputEdit::MoveUp));
  menu->addAction(QStringLiteral("Move Down"), parent, edit(OutputEdit::MoveDown));
  if (item.childCount > 0) {
    menu->addAction(QStringLiteral("Flatten"), parent, edit(OutputEdit::Flatten));
    menu->addAction(QStringLiteral("Flatten all"), parent, edit(OutputEdit::FlattenAll));
  }
  return menu;
}

}  // namespace sorrelby::workspace
