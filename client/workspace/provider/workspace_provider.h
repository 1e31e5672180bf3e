#pragma once
// The two workspace tree cells, `inputRecordsProvider` and `outputRecordsProvider`. Each holds
// the last listing of its graph as a compact snapshot. It reads its graph's revision and its
// query cell: an edit of that graph or a new query makes it fetch again while watched (a tree
// model watches it while its view is on screen). The first build shows a placeholder root
// without asking the server; the first change of its revision fetches for real.
#include <QString>

#include "client/rpc_client.h"
#include "service/revisions.h"
#include "state/async_cell.h"
#include "workspace/provider/tree_cells.h"
#include "workspace/tree/record_snapshot.h"

namespace sorrelby::workspace {

struct TreeListing {
  SnapshotPtr snapshot;
  bool placeholder = false;
};

class RecordsCell : public state::AsyncCell<TreeListing> {
 public:
  RecordsCell(client::RpcClient* rpc, ::sorrelby::v1::GraphType graph, QueryCell* query,
              service::RevisionCell* graphRevision, int placeholderId, QString placeholderLabel);

  ::sorrelby::v1::GraphType graph() const { return graph_; }
  QueryCell* query() const { return query_; }

 private:
  void build(std::shared_ptr<Build> build);

  client::RpcClient* rpc_;
  ::sorrelby::v1::GraphType graph_;
  QueryCell* query_;
  int placeholderId_;
  QString placeholderLabel_;
  bool firstBuild_ = true;
};

class InputRecords : public RecordsCell {
 public:
  InputRecords(client::RpcClient* rpc, QueryCell* query, service::Revisions& revisions);
};

class OutputRecords : public RecordsCell {
 public:
  OutputRecords(client::RpcClient* rpc, QueryCell* query, service::Revisions& revisions);
};

}  // namespace sorrelby::workspace
