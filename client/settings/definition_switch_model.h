#pragma once
// The rows of one definition kind on the Settings page: each available label with the position
// of its switch (Qt::CheckStateRole). The position starts from the server's active flag and
// afterwards moves only when the user turns it, or back when the server refused the change.
// The model itself sends nothing: turning a switch emits `toggled`, and whoever owns the model
// asks the workspace service and reports back with `settle` (and `setPosition` on failure).
#include <QAbstractListModel>
#include <QSet>

#include "settings/definition_lists.h"

namespace sorrelby::settings {

class DefinitionSwitchModel : public QAbstractListModel {
  Q_OBJECT
 public:
  using QAbstractListModel::QAbstractListModel;

  // New lists from the server. A label whose change is still on its way keeps the user's position.
  void setEntries(const QList<DefinitionEntry>& entries);
  const QList<DefinitionEntry>& entries() const { return rows_; }
  // Puts a switch where it belongs after the server answered (a refusal puts it back).
  void setPosition(const QString& label, bool on);
  // The change of `label` was answered, either way.
  void settle(const QString& label) { pending_.remove(label); }
  bool isOn(const QString& label) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 signals:
  // The user turned the switch of `label` to `on`.
  void toggled(const QString& label, bool on);

 private:
  QList<DefinitionEntry> rows_;  // `active` holds the switch position
  QSet<QString> pending_;
};

}  // namespace sorrelby::settings
