/*
 * Sends one GetDefinition request for a kind and label and turns the reply into a call of `done`:
 * the answer with an empty problem, or no answer with the reason.
 */
#include "loaddialog/definition_fetch.h"

#include <QTimer>

#include "client/call_errors.h"

namespace sorrelby::loaddialog {

namespace pb = ::sorrelby::v1;

void fetchDefinition(client::RpcClient* rpc, pb::DefinitionType kind, const QString& label, QObject* context,
                     DefinitionFetched done) {
  if (!rpc) {
    // A zero timer runs `done` from the event loop, after this function has returned, and drops it
    // when `context` is destroyed first.
    QTimer::singleShot(0, context, [done] { done(std::nullopt, QStringLiteral("not connected to the server")); });
    return;
  }
  pb::GetDefinitionRequest request;
  request.set_definition(kind);
  request.set_label(label.toStdString());
  rpc->call<pb::GetDefinitionRequest, pb::GetDefinitionResponse>(
      &pb::SorrelbyService::Stub::async::GetDefinition, request, context,
      [done](client::Reply<pb::GetDefinitionResponse> reply) {
        if (!reply.ok()) return done(std::nullopt, client::plainWords(reply.status));
        done(std::move(reply.response), QString());
      });
}

}  // namespace sorrelby::loaddialog
