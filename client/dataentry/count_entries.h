#pragma once
// `countEntriesProvider`: how many rows the data-entry table has, for the whole run. Each build
// sends CountRecords with the data-entry scope, less the root record when the server counted
// it (countIncludesRoot): never one short with a query, never -1 for the removed items.
// It builds again when the scope changes and, while watched, when the records of any graph
// change (and their metadata too while a query is set, since a query can test fields).
#include "client/rpc_client.h"
#include "dataentry/query_scope.h"
#include "service/revisions.h"
#include "state/async_cell.h"

namespace sorrelby::dataentry {

class CountEntries : public state::AsyncCell<int> {
 public:
  CountEntries(client::RpcClient* rpc, QueryScope* scope, service::Revisions& revisions, QObject* parent = nullptr);
};

}  // namespace sorrelby::dataentry
