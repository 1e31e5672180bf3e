#pragma once
// `virusScanSettingsProvider`: the server's virus scan settings (signature database folder and
// limits). Builds again, while watched, when the settings revision moves.
#include "client/rpc_client.h"
#include "service/revisions.h"
#include "state/async_cell.h"

namespace sorrelby::settings {

class VirusScanSettingsCell : public state::AsyncCell<::sorrelby::v1::VirusScanSettings> {
 public:
  VirusScanSettingsCell(client::RpcClient* rpc, service::Revisions& revisions, QObject* parent = nullptr);
};

}  // namespace sorrelby::settings
