#pragma once
// The EditGraph requests behind the output tree's context menu.
#include <QList>

#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby::workspace {

enum class OutputEdit { AddFolder, GroupSelected, GroupEachSibling, MoveUp, MoveDown, Flatten, FlattenAll };

// `clicked` is the record right-clicked, `outputSelection` the ticked output records.
::sorrelby::v1::EditGraphRequest editRequest(OutputEdit edit, int clicked, const QList<int>& outputSelection);

}  // namespace sorrelby::workspace
