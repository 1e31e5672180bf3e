#pragma once
// `globalMetadataProvider`: the metadata of the output root (record 2) that describes the whole
// transfer, i.e. its top-level nodes outside the system's own namespace "sorrelby" (those are
// left out with their children). It reads the Metadata revision, so metadata that reaches the
// output root later in the run (an import, another page) shows the next time it is watched.
#include <QList>

#include "client/rpc_client.h"
#include "service/revisions.h"
#include "state/async_cell.h"

namespace sorrelby::globalmeta {

using MetadataList = QList<::sorrelby::v1::Metadata>;

class GlobalMetadata : public state::AsyncCell<MetadataList> {
 public:
  GlobalMetadata(client::RpcClient* rpc, service::Revisions& revisions, QObject* parent = nullptr);
};

// The top-level nodes shown: all but those of namespace "sorrelby", in order.
MetadataList globalNodes(const ::sorrelby::v1::GetRecordResponse& root);

}  // namespace sorrelby::globalmeta
