#pragma once
// The names hand edits carry in the history ("Undo Flatten", "Undo Rename 'Box 3'").
#include <QString>

#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby::service {

QString editName(::sorrelby::v1::EditType type);
// "Rename 'new name'" for the names the trees show, "Edit 'field'" for any other value.
QString fieldEditName(const ::sorrelby::v1::Field& field);

}  // namespace sorrelby::service
