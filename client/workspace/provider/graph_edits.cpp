/*
 * Translates a choice in the output tree's menu into an EditGraph request: first the ids it acts
 * on, then the edit type and, for the two grouping choices, the type of the new parent. The caller
 * sends it.
 */
#include "workspace/provider/graph_edits.h"

#include "workspace/provider/scope.h"

namespace sorrelby::workspace {

namespace pb = ::sorrelby::v1;

pb::EditGraphRequest editRequest(OutputEdit edit, int clicked, const QList<int>& outputSelection) {
  pb::EditGraphRequest request;
  pb::Scope* scope = request.mutable_scope();
  scope->set_graph(pb::GRAPH_TYPE_OUTPUT);
  // Flattening acts on the clicked record alone; the other edits on it and the ticked ones.
  const bool alone = edit == OutputEdit::Flatten || edit == OutputEdit::FlattenAll;
  // With 5 clicked and 3, 5, 8 ticked, Flatten sends 5 and MoveUp sends 5, 3, 8.
  for (int id : alone ? QList<int>{clicked} : prefix(clicked, outputSelection)) scope->add_ids(id);
  switch (edit) {
    // Same edit type as GroupSelected; only the parent type, left unset here, tells them apart.
    case OutputEdit::AddFolder: request.set_typ(pb::EDIT_TYPE_PARENT); break;
    case OutputEdit::GroupSelected:
      request.set_typ(pb::EDIT_TYPE_PARENT);
      request.set_parent_typ(pb::RECORD_TYPE_VIRTUAL_GROUPING);
      break;
    case OutputEdit::GroupEachSibling:
      request.set_typ(pb::EDIT_TYPE_PARENT_ALL);
      request.set_parent_typ(pb::RECORD_TYPE_VIRTUAL_GROUPING);
      break;
    case OutputEdit::MoveUp: request.set_typ(pb::EDIT_TYPE_MOVE_UP); break;
    case OutputEdit::MoveDown: request.set_typ(pb::EDIT_TYPE_MOVE_DOWN); break;
    case OutputEdit::Flatten: request.set_typ(pb::EDIT_TYPE_FLATTEN); break;
    case OutputEdit::FlattenAll: request.set_typ(pb::EDIT_TYPE_FLATTEN_ALL); break;
  }
  return request;
}

}  // namespace sorrelby::workspace
