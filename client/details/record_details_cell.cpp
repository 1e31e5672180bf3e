/*
 * Builds the family of cells that fetch one record each by id. A cell's build function sends
 * GetRecord and settles the build from the reply, with the response or with the server's error
 * text.
 */
#include "details/record_details_cell.h"

namespace sorrelby::details {

namespace pb = ::sorrelby::v1;

std::unique_ptr<RecordDetailsFamily> makeRecordDetailsFamily(client::RpcClient* rpc, service::Revisions& revisions) {
  service::RevisionCell* metadata = revisions.cell(service::Rev::Metadata);
  return std::make_unique<RecordDetailsFamily>(
      [rpc, metadata](const int& id) {
        auto* cell = new RecordDetailsCell([rpc, id](std::shared_ptr<RecordDetailsCell::Build> build) {
          if (!rpc) return build->fail(QStringLiteral("not connected"));
          pb::GetRecordRequest request;
          request.set_id(id);
          rpc->call<pb::GetRecordRequest, pb::GetRecordResponse>(
              &pb::SorrelbyService::Stub::async::GetRecord, request, build->context(),
              [build](client::Reply<pb::GetRecordResponse> reply) {
                // The callback holds a shared pointer to the build, so there is still something to
                // settle when the reply arrives.
                if (reply.ok()) build->resolve(std::move(reply.response));
                else build->fail(QString::fromStdString(reply.status.error_message()));
              });
        });
        cell->reads(metadata);
        return cell;
      },
      true);
}

}  // namespace sorrelby::details
