/*
 * Keeps the server's count of output records that match a fixed query. Each build sends one
 * CountRecords request and ends by resolving with the count or failing with the error text. The
 * revisions read in the constructor decide when the count is stale.
 */
#include "workspace/provider/infected_output.h"

namespace sorrelby::workspace {

namespace pb = ::sorrelby::v1;

InfectedOutput::InfectedOutput(client::RpcClient* rpc, service::Revisions& revisions, QObject* parent)
    : AsyncCell<int>({}, parent) {
  setBuilder([rpc](std::shared_ptr<Build> build) {
    if (!rpc) return build->fail(QStringLiteral("not connected"));
    pb::CountRecordsRequest request;
    request.mutable_scope()->set_graph(pb::GRAPH_TYPE_OUTPUT);
    // The query term matches file-like records only, so the root is never counted.
    request.mutable_scope()->set_query("Virus=infected");
    // The callback holds the shared build, which keeps it alive until the reply.
    rpc->call<pb::CountRecordsRequest, pb::CountRecordsResponse>(
        &pb::SorrelbyService::Stub::async::CountRecords, request, build->context(),
        [build](client::Reply<pb::CountRecordsResponse> reply) {
          if (!reply.ok()) return build->fail(QString::fromStdString(reply.status.error_message()));
          build->resolve(reply.response.count());
        });
  });
  reads(revisions.cell(service::Rev::OutputGraph));
  reads(revisions.cell(service::Rev::Metadata));
}

}  // namespace sorrelby::workspace
