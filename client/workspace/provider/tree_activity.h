#pragma once
// What the user waits for on a tree ("Adding content", "Committing", ...): the running jobs
// whose end changes that tree, newest first, from the workspace service's job list.
#include <QStringList>

#include "service/job_list.h"

namespace sorrelby::workspace {

QStringList treeActivity(const QList<service::JobEntry>& jobs, ::sorrelby::v1::GraphType graph);

}  // namespace sorrelby::workspace
