#pragma once
// How a cell whose write failed looks, the same in every table that edits values: a warning
// icon, a pale red background, and a tooltip saying why with the text kept.
#include <QVariant>

#include "dataentry/pending_writes.h"

namespace sorrelby::dataentry {

// The value for `role` when `entry` is a failed write; none for other roles or entries.
std::optional<QVariant> failedWriteLook(const PendingWrites::Entry* entry, int role);

}  // namespace sorrelby::dataentry
