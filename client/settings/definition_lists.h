#pragma once
// Per definition kind: the labels the server offers (`availableDefinitionsProvider`), those
// that are active (`activeDefinitionsProvider`), and both joined (`definitionsProvider`). All
// read the Definitions revision: activating or deactivating goes through the workspace
// service, and the watched lists fetch again. Cells nobody watches are dropped.
#include <QList>
#include <QString>
#include <QStringList>

#include "client/rpc_client.h"
#include "service/revisions.h"
#include "state/async_cell.h"
#include "state/family.h"

namespace sorrelby::settings {

using LabelsCell = state::AsyncCell<QStringList>;

class AvailableDefinitions : public LabelsCell {
 public:
  AvailableDefinitions(client::RpcClient* rpc, ::sorrelby::v1::DefinitionType kind, service::Revisions& revisions);
};

class ActiveDefinitions : public LabelsCell {
 public:
  ActiveDefinitions(client::RpcClient* rpc, ::sorrelby::v1::DefinitionType kind, service::Revisions& revisions);
};

struct DefinitionEntry {
  QString label;
  bool active = false;
  bool operator==(const DefinitionEntry&) const = default;
};
using DefinitionEntriesCell = state::AsyncCell<QList<DefinitionEntry>>;

class DefinitionLists {
 public:
  DefinitionLists(client::RpcClient* rpc, service::Revisions& revisions);
  AvailableDefinitions* availableDefinitionsProvider(::sorrelby::v1::DefinitionType kind);
  ActiveDefinitions* activeDefinitionsProvider(::sorrelby::v1::DefinitionType kind);
  DefinitionEntriesCell* definitionsProvider(::sorrelby::v1::DefinitionType kind);
  // The available list if a cell for it exists and has loaded; never fetches.
  const QStringList* loadedAvailable(::sorrelby::v1::DefinitionType kind) const;

 private:
  state::Family<int, AvailableDefinitions> available_;
  state::Family<int, ActiveDefinitions> active_;
  state::Family<int, DefinitionEntriesCell> entries_;
};

}  // namespace sorrelby::settings
