/*
 * Gives the data-entry table its row count through one CountRecords call per build. Each build
 * names the cells it depends on, sends the scope it has just read and settles with a number or an
 * error text.
 */
#include "dataentry/count_entries.h"

namespace sorrelby::dataentry {

namespace pb = ::sorrelby::v1;

CountEntries::CountEntries(client::RpcClient* rpc, QueryScope* scope, service::Revisions& revisions, QObject* parent)
    : AsyncCell<int>({}, parent) {
  service::RevisionCell* metadata = revisions.cell(service::Rev::Metadata);
  setBuilder([rpc, scope, metadata](std::shared_ptr<Build> build) {
    build->watch(scope);
    const pb::Scope current = scope->value();
    if (current.has_query() && !current.query().empty()) build->watch(metadata);
    if (!rpc) return build->fail(QStringLiteral("not connected"));
    pb::CountRecordsRequest request;
    *request.mutable_scope() = current;
    // The scope is captured by value, so the root correction fits the scope that was sent even if
    // it changes before the reply. A count of 0 less the root gives -1, which is raised to 0.
    rpc->call<pb::CountRecordsRequest, pb::CountRecordsResponse>(
        &pb::SorrelbyService::Stub::async::CountRecords, request, build->context(),
        [build, current](client::Reply<pb::CountRecordsResponse> reply) {
          if (!reply.ok()) return build->fail(QString::fromStdString(reply.status.error_message()));
          const int count = reply.response.count() - (countIncludesRoot(current) ? 1 : 0);
          build->resolve(qMax(0, count));
        });
  });
  for (service::Rev r : {service::Rev::InputGraph, service::Rev::OutputGraph, service::Rev::UnlinkedGraph})
    reads(revisions.cell(r));
}

}  // namespace sorrelby::dataentry
