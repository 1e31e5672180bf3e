/*
 * Connects the settings cell to its server call: a build sends one request and ends with the
 * reply's settings or its error text.
 */
#include "settings/virus_scan_settings_cell.h"

namespace sorrelby::settings {

namespace pb = ::sorrelby::v1;

VirusScanSettingsCell::VirusScanSettingsCell(client::RpcClient* rpc, service::Revisions& revisions, QObject* parent)
    : AsyncCell<pb::VirusScanSettings>({}, parent) {
  // Only stored here; the request goes out when the cell is first read or watched.
  setBuilder([rpc](std::shared_ptr<Build> build) {
    // Without a client the cell ends in an error instead of loading forever.
    if (!rpc) return build->fail(QStringLiteral("not connected"));
    rpc->call<pb::GetVirusScanSettingsRequest, pb::VirusScanSettings>(
        &pb::SorrelbyService::Stub::async::GetVirusScanSettings, pb::GetVirusScanSettingsRequest{}, build->context(),
        [build](client::Reply<pb::VirusScanSettings> reply) {
          if (!reply.ok()) return build->fail(QString::fromStdString(reply.status.error_message()));
          build->resolve(reply.response);
        });
  });
  reads(revisions.cell(service::Rev::Settings));
}

}  // namespace sorrelby::settings
