#pragma once
// Reads one saved definition (GetDefinition). A read, so it is sent from here rather than by
// the workspace service; what the answer changes is up to the caller.
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "client/rpc_client.h"

namespace sorrelby::loaddialog {

// `done` gets the answer, or none and why in plain words when the call failed (or there is no
// server); it is dropped when `context` goes away first.
using DefinitionFetched =
    std::function<void(std::optional<::sorrelby::v1::GetDefinitionResponse> answer, const QString& problem)>;
void fetchDefinition(client::RpcClient* rpc, ::sorrelby::v1::DefinitionType kind, const QString& label,
                     QObject* context, DefinitionFetched done);

}  // namespace sorrelby::loaddialog
