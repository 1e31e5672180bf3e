/*
 * Picks the running jobs that concern one tree and words each as a line of text. The fraction
 * builds on those lines: it takes the first and looks for the running job whose description it
 * starts with. Both follow the order of the job list.
 */
#include "workspace/provider/tree_activity.h"

#include "tasks/job_description.h"
#include "tasks/progress_text.h"

namespace sorrelby::workspace {

namespace pb = ::sorrelby::v1;

QStringList treeActivity(const QList<service::JobEntry>& jobs, pb::GraphType graph) {
  QStringList out;
  for (const service::JobEntry& job : jobs) {
    if (!job.running() || job.listed) continue;
    const bool input = job.type == pb::JOB_TYPE_ADD_CONTENT || job.type == pb::JOB_TYPE_UNARCHIVE;
    const bool output = job.type == pb::JOB_TYPE_COMMIT || job.type == pb::JOB_TYPE_TABLE_OUTPUT ||
                        job.type == pb::JOB_TYPE_OPEX || job.type == pb::JOB_TYPE_BAGIT;
    // A graph that is neither input nor output matches no job, so its list stays empty.
    if (!(graph == pb::GRAPH_TYPE_INPUT && input) && !(graph == pb::GRAPH_TYPE_OUTPUT && output)) continue;
    QString text = tasks::description(job.type) + QStringLiteral("…");
    // How far it is ("12,345 entries read"), once the server has said anything.
    const service::JobProgress& p = job.progress;
    // Until then the line is just the description and its ellipsis.
    if (p.itemsDone || p.bytesDone || !p.activity.isEmpty())
      text += QStringLiteral(" ") + tasks::progressLine(job.type, p, std::nullopt, 0);
    out.append(text);
  }
  return out;
}

std::optional<double> treeActivityFraction(const QList<service::JobEntry>& jobs, pb::GraphType graph) {
  const QStringList texts = treeActivity(jobs, graph);
  // Must come before first(), which needs a non-empty list.
  if (texts.isEmpty()) return std::nullopt;
  for (const service::JobEntry& job : jobs)
    if (job.running() && !job.listed && texts.first().startsWith(tasks::description(job.type)))
      return tasks::fractionDone(job.progress);
  return std::nullopt;
}

}  // namespace sorrelby::workspace
