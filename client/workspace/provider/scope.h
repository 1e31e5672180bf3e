#pragma once
// Turns the two tree selections (and the query) into what workspace commands send.
#include <QList>
#include <QString>
#include <optional>

#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby::workspace {

// Scope for the input command bar's jobs.
::sorrelby::v1::Scope inputScope(const QList<int>& input, const QList<int>& output, const std::optional<QString>& query);
// Scope for the output packaging jobs.
::sorrelby::v1::Scope outputScope(const QList<int>& output, const std::optional<QString>& query);
// Ids for output-tree edits: the clicked id first, then the other ticked output records.
QList<int> prefix(int clicked, const QList<int>& output);

}  // namespace sorrelby::workspace
