#pragma once
// What the user waits for on a tree ("Adding content… 12,345 entries read", "Committing…"):
// the running jobs whose end changes that tree, newest first, from the workspace service's job
// list, each with how far it has come once the server reports it.
#include <QStringList>
#include <optional>

#include "service/job_list.h"

namespace sorrelby::workspace {

QStringList treeActivity(const QList<service::JobEntry>& jobs, ::sorrelby::v1::GraphType graph);
// How far the first of those jobs is (0..1), when it says how much there is to do.
std::optional<double> treeActivityFraction(const QList<service::JobEntry>& jobs, ::sorrelby::v1::GraphType graph);

}  // namespace sorrelby::workspace
