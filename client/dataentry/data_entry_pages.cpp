/*
 * Makes the cells that each fetch one page of records, and turns the answers into plain rows of
 * text. A cell reads scope and fields when it builds, while page number and order are fixed when
 * it is made.
 */
#include "dataentry/data_entry_pages.h"

namespace sorrelby::dataentry {

namespace pb = ::sorrelby::v1;

// Every type other than a directory reads as "file".
QString kindText(pb::RecordType typ) {
  return typ == pb::RECORD_TYPE_DIRECTORY ? QStringLiteral("folder") : QStringLiteral("file");
}

QList<DataEntryRow> rowsOf(const pb::ListRecordsResponse& answer) {
  QList<DataEntryRow> rows;
  rows.reserve(answer.children_size());
  for (const auto& child : answer.children()) {
    DataEntryRow row;
    row.id = child.id();
    row.kind = kindText(child.typ());
    row.path = QString::fromStdString(child.name());
    // Values are kept by position, in the order of the answer; the grid looks them up by column
    // index.
    for (const auto& f : child.fields()) row.values.append(QString::fromStdString(f.value()));
    rows.append(std::move(row));
  }
  return rows;
}

std::unique_ptr<PageCell> DataEntryPages::make(int page, std::optional<pb::ListOrder> order) const {
  client::RpcClient* rpc = rpc_;
  QueryScope* scope = scope_;
  schema::Fieldpaths* fields = fields_;
  // The builder captures the pointers rather than this object, so it does not depend on the
  // factory's lifetime.
  auto cell = std::make_unique<PageCell>([rpc, scope, fields, page, order](std::shared_ptr<PageCell::Build> build) {
    if (!rpc) return build->fail(QStringLiteral("not connected"));
    pb::ListRecordsRequest request;
    *request.mutable_scope() = scope->value();
    request.set_page(page);
    if (order) *request.mutable_order() = *order;
    if (fields->value())
      for (const pb::FieldPath& p : *fields->value()) *request.add_fields() = p;
    rpc->call<pb::ListRecordsRequest, pb::ListRecordsResponse>(
        &pb::SorrelbyService::Stub::async::ListRecords, request, build->context(),
        [build](client::Reply<pb::ListRecordsResponse> reply) {
          if (!reply.ok()) return build->fail(QString::fromStdString(reply.status.error_message()));
          build->resolve(rowsOf(reply.response));
        });
  });
  // Metadata counts as well, since the rows carry field values.
  for (service::Rev r : {service::Rev::InputGraph, service::Rev::OutputGraph, service::Rev::UnlinkedGraph,
                         service::Rev::Metadata})
    cell->reads(revisions_.cell(r));
  return cell;
}

}  // namespace sorrelby::dataentry
