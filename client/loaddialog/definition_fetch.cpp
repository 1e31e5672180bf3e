#include "loaddialog/definition_fetch.h"

#include <QTimer>

namespace sorrelby::loaddialog {

namespace pb = ::sorrelby::v1;

void fetchDefinition(client::RpcClient* rpc, pb::DefinitionType kind, const QString& label, QObject* context,
                     std::function<void(std::optional<pb::GetDefinitionResponse>)> done) {
  if (!rpc) {
    QTimer::singleShot(0, context, [done] { done(std::nullopt); });
    return;
  }
  pb::GetDefinitionRequest request;
  request.set_definition(kind);
  request.set_label(label.toStdString());
  rpc->call<pb::GetDefinitionRequest, pb::GetDefinitionResponse>(
      &pb::SorrelbyService::Stub::async::GetDefinition, request, context,
      [done](client::Reply<pb::GetDefinitionResponse> reply) {
        if (!reply.ok()) return done(std::nullopt);
        done(std::move(reply.response));
      });
}

}  // namespace sorrelby::loaddialog
