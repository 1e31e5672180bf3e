/*
 * Puts an edit into the words its history entry shows, from the edit type or from the field being
 * written. The field's new value is used for a rename, since that is the name the user will look
 * for.
 */
#include "service/edit_names.h"

namespace sorrelby::service {

namespace pb = ::sorrelby::v1;

QString editName(pb::EditType type) {
  switch (type) {
    case pb::EDIT_TYPE_FLATTEN: return QStringLiteral("Flatten");
    case pb::EDIT_TYPE_FLATTEN_ALL: return QStringLiteral("Flatten all");
    case pb::EDIT_TYPE_MOVE_UP: return QStringLiteral("Move up");
    case pb::EDIT_TYPE_MOVE_DOWN: return QStringLiteral("Move down");
    case pb::EDIT_TYPE_PARENT: return QStringLiteral("Add folder");
    case pb::EDIT_TYPE_PARENT_ALL: return QStringLiteral("Group each selected sibling");
    default: return QStringLiteral("Edit the output tree");
  }
}

QString fieldEditName(const pb::Field& field) {
  const QString name = QString::fromStdString(field.name());
  const bool shownName = field.namespace_() == "sorrelby" && (name == QLatin1String("input_name") ||
                                                              name == QLatin1String("output_name"));
  // In the sorrelby namespace, input_name with the value Box 3 gives "Rename 'Box 3'"; in another
  // it gives "Edit 'input_name'".
  if (shownName) return QStringLiteral("Rename '%1'").arg(QString::fromStdString(field.value()));
  return QStringLiteral("Edit '%1'").arg(name);
}

}  // namespace sorrelby::service
