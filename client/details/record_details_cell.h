#pragma once
// `recordDetailsProvider`: one cell per record id holding its GetRecord answer. It reads the
// Metadata revision; a cell nobody watches is dropped and fetched afresh at the next watch.
#include <memory>

#include "client/rpc_client.h"
#include "service/revisions.h"
#include "state/async_cell.h"
#include "state/family.h"

namespace sorrelby::details {

using RecordDetailsCell = state::AsyncCell<::sorrelby::v1::GetRecordResponse>;
using RecordDetailsFamily = state::Family<int, RecordDetailsCell>;

std::unique_ptr<RecordDetailsFamily> makeRecordDetailsFamily(client::RpcClient* rpc, service::Revisions& revisions);

}  // namespace sorrelby::details
