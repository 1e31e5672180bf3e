#pragma once
// ListRecords for a tree: the answer is taken as raw bytes and decoded into a RecordSnapshot on
// a worker thread, so neither a message object per record nor the decoding ever touches the
// event loop. The result arrives on the event loop, to `context` (dropped if it is gone).
#include <QObject>
#include <QString>
#include <functional>

#include "client/rpc_client.h"
#include "workspace/tree/record_snapshot.h"

namespace sorrelby::workspace {

struct ListingResult {
  SnapshotPtr snapshot;  // null on failure
  QString error;
};

void fetchListing(client::RpcClient* rpc, const ::sorrelby::v1::ListRecordsRequest& request, QObject* context,
                  std::function<void(ListingResult)> done);

}  // namespace sorrelby::workspace
