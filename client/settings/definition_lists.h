#pragma once
// Per definition kind: the labels the server offers, those that are active, and both joined.
#include <QList>
#include <QString>
#include <QStringList>

#include "client/rpc_client.h"
#include "state/async_cell.h"
#include "state/family.h"

namespace sorrelby::settings {

using LabelsCell = state::AsyncCell<QStringList>;

class AvailableDefinitions : public LabelsCell {
 public:
  AvailableDefinitions(client::RpcClient* rpc, ::sorrelby::v1::DefinitionType kind);
  // Appends a label the server now offers (no new fetch).
  void add(const QString& label);
};

class ActiveDefinitions : public LabelsCell {
 public:
  ActiveDefinitions(client::RpcClient* rpc, ::sorrelby::v1::DefinitionType kind);
  void activate(const QString& label);
  void deactivate(const QString& label);
  void add(const QString& label);
  void drop(const QString& label);

 private:
  client::RpcClient* rpc_;
  ::sorrelby::v1::DefinitionType kind_;
};

struct DefinitionEntry {
  QString label;
  bool active = false;
  bool operator==(const DefinitionEntry&) const = default;
};
using DefinitionEntriesCell = state::AsyncCell<QList<DefinitionEntry>>;

class DefinitionLists {
 public:
  explicit DefinitionLists(client::RpcClient* rpc);
  AvailableDefinitions* availableDefinitionsProvider(::sorrelby::v1::DefinitionType kind);
  ActiveDefinitions* activeDefinitionsProvider(::sorrelby::v1::DefinitionType kind);
  DefinitionEntriesCell* definitionsProvider(::sorrelby::v1::DefinitionType kind);
  // The available list if a cell for it exists and has loaded; never fetches.
  const QStringList* loadedAvailable(::sorrelby::v1::DefinitionType kind) const;

 private:
  client::RpcClient* rpc_;
  state::Family<int, AvailableDefinitions> available_;
  state::Family<int, ActiveDefinitions> active_;
  state::Family<int, DefinitionEntriesCell> entries_;
};

}  // namespace sorrelby::settings
