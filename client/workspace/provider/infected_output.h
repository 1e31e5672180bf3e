#pragma once
// `infectedOutputProvider`: how many files of the output tree a virus scan found infected, so
// that a commit can ask before it writes them. Stale whenever the output tree or any record's
// metadata changes (a scan writes metadata only); counted again when next read.
#include "client/rpc_client.h"
#include "service/revisions.h"
#include "state/async_cell.h"

namespace sorrelby::workspace {

class InfectedOutput : public state::AsyncCell<int> {
 public:
  InfectedOutput(client::RpcClient* rpc, service::Revisions& revisions, QObject* parent = nullptr);
};

}  // namespace sorrelby::workspace
