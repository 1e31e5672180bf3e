/*
 * Keeps the switch rows of one definition kind and decides whether the user or the server sets
 * each position. A user's turn goes through setData(), which moves the row, marks the label
 * pending and emits `toggled`. Until settle() is called for that label, setEntries() keeps the
 * shown position over the one in the incoming list. A refusal is undone with setPosition(), which
 * updates the view but emits no `toggled`, so it starts no new request.
 */
#include "settings/definition_switch_model.h"

namespace sorrelby::settings {

void DefinitionSwitchModel::setEntries(const QList<DefinitionEntry>& entries) {
  QList<DefinitionEntry> next = entries;
  for (DefinitionEntry& entry : next)
    if (pending_.contains(entry.label)) entry.active = isOn(entry.label);
  // A reset makes views drop their current item, so equal lists leave the model untouched.
  if (next == rows_) return;
  beginResetModel();
  rows_ = std::move(next);
  endResetModel();
}

void DefinitionSwitchModel::setPosition(const QString& label, bool on) {
  for (int row = 0; row < rows_.size(); ++row) {
    if (rows_[row].label != label || rows_[row].active == on) continue;
    rows_[row].active = on;
    const QModelIndex i = index(row);
    emit dataChanged(i, i, {Qt::CheckStateRole});
  }
}

// An unknown label counts as off.
bool DefinitionSwitchModel::isOn(const QString& label) const {
  for (const DefinitionEntry& entry : rows_)
    if (entry.label == label) return entry.active;
  return false;
}

int DefinitionSwitchModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_.size(); }

QVariant DefinitionSwitchModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  const DefinitionEntry& entry = rows_[index.row()];
  switch (role) {
    case Qt::DisplayRole: return entry.label;
    case Qt::CheckStateRole: return entry.active ? Qt::Checked : Qt::Unchecked;
    case Qt::AccessibleTextRole: return entry.label;
    case Qt::AccessibleDescriptionRole:
      return entry.active ? QStringLiteral("active") : QStringLiteral("not active");
    case Qt::ToolTipRole: return entry.label;
    default: return {};
  }
}

bool DefinitionSwitchModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= rows_.size()) return false;
  // Anything other than fully checked means off.
  const bool on = value.toInt() == Qt::Checked;
  DefinitionEntry& entry = rows_[index.row()];
  // Accepted, but without a signal: nothing changed, so there is nothing to ask the server.
  if (entry.active == on) return true;
  entry.active = on;
  // Marked before the signals go out, so a list arriving from within a handler already finds the
  // label pending.
  pending_.insert(entry.label);
  emit dataChanged(index, index, {Qt::CheckStateRole});
  emit toggled(entry.label, on);
  return true;
}

Qt::ItemFlags DefinitionSwitchModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
}

}  // namespace sorrelby::settings
