#include "workspace/provider/tree_activity.h"

#include "tasks/job_description.h"

namespace sorrelby::workspace {

namespace pb = ::sorrelby::v1;

QStringList treeActivity(const QList<service::JobEntry>& jobs, pb::GraphType graph) {
  QStringList out;
  for (const service::JobEntry& job : jobs) {
    if (!job.running() || job.listed) continue;
    const bool input = job.type == pb::JOB_TYPE_ADD_CONTENT || job.type == pb::JOB_TYPE_UNARCHIVE;
    const bool output = job.type == pb::JOB_TYPE_COMMIT || job.type == pb::JOB_TYPE_TABLE_OUTPUT ||
                        job.type == pb::JOB_TYPE_OPEX || job.type == pb::JOB_TYPE_BAGIT;
    if ((graph == pb::GRAPH_TYPE_INPUT && input) || (graph == pb::GRAPH_TYPE_OUTPUT && output))
      out.append(job.type == pb::JOB_TYPE_UNARCHIVE ? QStringLiteral("Extracting archives")
                                                    : tasks::description(job.type));
  }
  return out;
}

}  // namespace sorrelby::workspace
