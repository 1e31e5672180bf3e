/*
 * Fetches record 2 and resolves to its top-level metadata without the nodes of namespace
 * "sorrelby". The build function handed to the base class sends GetRecord and settles the build
 * from the reply, and the constructor body then ties the cell to the Metadata revision.
 */
#include "globalmeta/global_metadata_cell.h"

namespace sorrelby::globalmeta {

namespace pb = ::sorrelby::v1;

MetadataList globalNodes(const pb::GetRecordResponse& root) {
  MetadataList out;
  // Tests the top level alone: a child in that namespace stays if its parent does.
  for (const pb::Metadata& node : root.metadata())
    if (node.field().namespace_() != "sorrelby") out.append(node);
  return out;
}

GlobalMetadata::GlobalMetadata(client::RpcClient* rpc, service::Revisions& revisions, QObject* parent)
    : AsyncCell<MetadataList>(
          [rpc](std::shared_ptr<Build> build) {
            if (!rpc) return build->fail(QStringLiteral("not connected"));
            pb::GetRecordRequest request;
            request.set_id(2);
            rpc->call<pb::GetRecordRequest, pb::GetRecordResponse>(
                &pb::SorrelbyService::Stub::async::GetRecord, request, build->context(),
                [build](client::Reply<pb::GetRecordResponse> reply) {
                  if (!reply.ok()) return build->fail(QString::fromStdString(reply.status.error_message()));
                  build->resolve(globalNodes(reply.response));
                });
          },
          parent) {
  reads(revisions.cell(service::Rev::Metadata));
}

}  // namespace sorrelby::globalmeta
