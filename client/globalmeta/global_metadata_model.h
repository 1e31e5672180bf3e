#pragma once
// The global metadata rows as a tree model: column 0 the label ("name" or "name (namespace)"),
// column 1 the editable value. Each row is named by its selection path (occurrence indexes
// counted over the shown tree), and that path is where its value is written: 500 ms after the
// last change, UpdateField on record 2 through the workspace service (PendingWrites).
//
// When the cell brings a new answer with the same rows, only values nobody typed into change,
// so an open editor is never disturbed; a new shape rebuilds the rows, keeping typed text by
// path, and drops the waiting writes of rows that are gone. A failed write marks the row
// (kFailedRole) and keeps the text.
#include <QAbstractItemModel>
#include <vector>

#include "dataentry/pending_writes.h"
#include "globalmeta/global_metadata_cell.h"
#include "schema/selection_path.h"
#include "state/watch.h"

namespace sorrelby::globalmeta {

class GlobalMetadataModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum Role { kFailedRole = Qt::UserRole + 1, kPendingRole };

  GlobalMetadataModel(GlobalMetadata* cell, service::WorkspaceService& service, QObject* parent = nullptr);

  // Watch the cell (the page is shown) or not.
  void setActive(bool active);
  bool loaded() const { return loaded_; }
  int pendingWrites() const { return writes_->pendingCount(); }
  // The row whose path ends in this label (first in tree order).
  QModelIndex findLabel(const QString& label) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

 signals:
  void loadedChanged();

 private:
  struct Node {
    schema::SelectionPath path;
    QString value;
    int parent = -1;  // index into nodes_
    int row = 0;      // among its parent's children
    std::vector<int> children;
    QByteArray key;  // the path, serialized
  };

  void refresh();
  void build(const MetadataList& top, std::vector<Node>& out) const;
  void add(const google::protobuf::RepeatedPtrField<::sorrelby::v1::Metadata>& nodes, int parent,
           schema::OccurrenceCounter& counter, std::vector<Node>& out, std::vector<int>& siblings) const;
  void add(const ::sorrelby::v1::Metadata& node, int parent, schema::OccurrenceCounter& counter,
           std::vector<Node>& out, std::vector<int>& siblings) const;
  void rowChanged(const QByteArray& key);
  const std::vector<int>& childrenOf(const QModelIndex& parent) const;

  GlobalMetadata* cell_;
  state::Watch watch_;
  dataentry::PendingWrites* writes_;
  bool loaded_ = false;
  std::vector<Node> nodes_;
  std::vector<int> top_;
};

}  // namespace sorrelby::globalmeta
