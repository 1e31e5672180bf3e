/*
 * Supplies the input and output tree listings as asynchronous cells. The work is in
 * RecordsCell::build: its first run resolves with a local placeholder, later runs send ListRecords
 * through fetchListing and resolve or fail in its callback. The two subclasses choose the graph,
 * its revision and the placeholder's id and label.
 */
#include "workspace/provider/workspace_provider.h"

#include "workspace/tree/listing_fetch.h"

namespace sorrelby::workspace {

namespace pb = ::sorrelby::v1;

RecordsCell::RecordsCell(client::RpcClient* rpc, pb::GraphType graph, QueryCell* query,
                         service::RevisionCell* graphRevision, int placeholderId, QString placeholderLabel)
    : state::AsyncCell<TreeListing>(nullptr),
      rpc_(rpc),
      graph_(graph),
      query_(query),
      placeholderId_(placeholderId),
      placeholderLabel_(std::move(placeholderLabel)) {
  setBuilder([this](std::shared_ptr<Build> b) { build(std::move(b)); });
  reads(graphRevision);
}

void RecordsCell::build(std::shared_ptr<Build> b) {
  if (firstBuild_) {
    // Nothing has been added at start: show the placeholder without asking the server.
    firstBuild_ = false;
    // Returns before the query is watched, so it is the graph's revision that leads to the first
    // real fetch.
    b->resolve(TreeListing{RecordSnapshot::placeholder(placeholderId_, placeholderLabel_), true});
    return;
  }
  b->watch(query_);
  if (!rpc_) return b->fail(QStringLiteral("not connected"));
  pb::ListRecordsRequest request;
  request.mutable_scope()->set_graph(graph_);
  // Without a query the field stays unset and the request names the graph alone.
  if (query_->value()) request.mutable_scope()->set_query(query_->value()->toStdString());
  request.set_display(true);
  fetchListing(rpc_, request, b->context(), [b](ListingResult result) {
    // A null snapshot is how fetchListing's result shows a failure.
    if (!result.snapshot) return b->fail(result.error);
    b->resolve(TreeListing{std::move(result.snapshot), false});
  });
}

InputRecords::InputRecords(client::RpcClient* rpc, QueryCell* query, service::Revisions& revisions)
    : RecordsCell(rpc, pb::GRAPH_TYPE_INPUT, query, revisions.cell(service::Rev::InputGraph), 1,
                  QStringLiteral("Input - add content to get started")) {}

OutputRecords::OutputRecords(client::RpcClient* rpc, QueryCell* query, service::Revisions& revisions)
    : RecordsCell(rpc, pb::GRAPH_TYPE_OUTPUT, query, revisions.cell(service::Rev::OutputGraph), 2,
                  QStringLiteral("Output")) {}

}  // namespace sorrelby::workspace
