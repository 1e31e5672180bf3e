/*
 * Turns the cell's metadata list into a two-column tree model and sends typed values out as
 * delayed writes. refresh flattens the nodes depth first into one vector, where parent and child
 * links are positions, and each QModelIndex carries such a position as its internal id. Typed text
 * is held by PendingWrites under the row's serialized path, and data prefers it to the server's
 * value. As those keys do not depend on positions, typed text survives a rebuild of the rows.
 */
#include "globalmeta/global_metadata_model.h"

#include "dataentry/failed_write_look.h"
#include "schema/fieldpaths.h"

namespace sorrelby::globalmeta {

namespace pb = ::sorrelby::v1;

namespace {
constexpr int kOutputRoot = 2;
constexpr int kWriteDelayMs = 500;

// Rows are matched by these bytes, both between two answers in refresh and in the lookups of
// PendingWrites.
QByteArray keyOf(const schema::SelectionPath& path) {
  std::string bytes;
  schema::toFieldPath(path).SerializeToString(&bytes);
  return QByteArray::fromStdString(bytes);
}
}  // namespace

GlobalMetadataModel::GlobalMetadataModel(GlobalMetadata* cell, service::WorkspaceService& service, QObject* parent)
    : QAbstractItemModel(parent), cell_(cell), writes_(new dataentry::PendingWrites(service, kWriteDelayMs, this)) {
  connect(writes_, &dataentry::PendingWrites::entryChanged, this, &GlobalMetadataModel::rowChanged);
}

// Switching off drops just the watch; rows and waiting writes stay. Switching on refreshes at
// once, as the cell may have changed while nobody watched.
void GlobalMetadataModel::setActive(bool active) {
  if (active == watch_.active()) return;
  if (!active) return watch_.reset();
  watch_ = state::Watch(cell_, this, [this] { refresh(); });
  refresh();
}

// Appends the node and then its subtree, so a parent comes before its children in out. For A with
// child B, followed by C, the positions are 0, 1 and 2, A's children are {1} and the top list is
// {0, 2}.
void GlobalMetadataModel::add(const pb::Metadata& node, int parent, schema::OccurrenceCounter& counter,
                              std::vector<Node>& out, std::vector<int>& siblings) const {
  Node n;
  if (parent >= 0) n.path = out[parent].path;
  // One counter serves the whole walk, so another visiting order could change occurrence indexes,
  // and with them the row's key and the path its value is written to.
  n.path.append(schema::tripleOf(node.field(), counter));
  n.value = QString::fromStdString(node.field().value());
  n.parent = parent;
  n.row = int(siblings.size());
  n.key = keyOf(n.path);
  const int self = int(out.size());
  out.push_back(std::move(n));
  siblings.push_back(self);
  // The recursion grows out and may move its elements, so no reference into it is kept: the
  // children gather in a local list and are stored through the index self.
  std::vector<int> children;
  add(node.children(), self, counter, out, children);
  out[self].children = std::move(children);
}

void GlobalMetadataModel::add(const google::protobuf::RepeatedPtrField<pb::Metadata>& nodes, int parent,
                              schema::OccurrenceCounter& counter, std::vector<Node>& out,
                              std::vector<int>& siblings) const {
  for (const pb::Metadata& node : nodes) add(node, parent, counter, out, siblings);
}

void GlobalMetadataModel::refresh() {
  const auto& value = cell_->peek();
  // Passes on when there is current or earlier data, so a reload in progress keeps showing the
  // rows it had.
  if (!value.hasData() && !value.hasPrevious) {
    if (value.hasError() && loaded_) return;  // keep the rows the user may be typing in
    if (loaded_ != false) {
      loaded_ = false;
      emit loadedChanged();
    }
    return;
  }
  std::vector<Node> next;
  std::vector<int> top;
  schema::OccurrenceCounter counter;
  for (const pb::Metadata& node : value.data) add(node, -1, counter, next, top);

  // While loaded_ is false the rows are reset even if they match. Otherwise keys and parents are
  // compared in walk order: a new value keeps the shape, while an added, removed or renamed row
  // resets it.
  bool sameShape = loaded_ && next.size() == nodes_.size();
  for (std::size_t i = 0; sameShape && i < next.size(); ++i)
    sameShape = next[i].key == nodes_[i].key && next[i].parent == nodes_[i].parent;
  if (sameShape) {
    for (std::size_t i = 0; i < next.size(); ++i) {
      if (nodes_[i].value == next[i].value) continue;
      nodes_[i].value = next[i].value;
      // A row with an entry displays its typed text, so what is shown has not changed; the
      // server's value is stored beneath without a signal that could disturb the editor.
      if (!writes_->find(nodes_[i].key)) {
        const QModelIndex at = createIndex(nodes_[i].row, 1, quintptr(i));
        emit dataChanged(at, at);
      }
    }
  } else {
    beginResetModel();
    nodes_ = std::move(next);
    top_ = std::move(top);
    endResetModel();
    // A row that is gone takes its waiting write with it.
    QList<QByteArray> gone;
    // Keys are collected first and forgotten afterwards, so that entries are not removed while
    // forEach is walking them.
    writes_->forEach([&](const QByteArray& key, const dataentry::PendingWrites::Entry&) {
      bool found = false;
      for (const Node& n : nodes_) found = found || n.key == key;
      if (!found) gone.append(key);
    });
    for (const QByteArray& key : gone) writes_->forget(key);
  }
  // Emitted last, so that GlobalPage::showState finds the new rows in place when it expands the
  // tree.
  if (!loaded_) {
    loaded_ = true;
    emit loadedChanged();
  }
}

const std::vector<int>& GlobalMetadataModel::childrenOf(const QModelIndex& parent) const {
  if (!parent.isValid()) return top_;
  return nodes_[parent.internalId()].children;
}

QModelIndex GlobalMetadataModel::index(int row, int column, const QModelIndex& parent) const {
  // Children hang from column 0 alone; rowCount and parent keep to the same rule, and the three
  // must agree for views to walk the tree.
  if (column < 0 || column > 1 || (parent.isValid() && parent.column() != 0)) return {};
  const std::vector<int>& children = childrenOf(parent);
  if (row < 0 || row >= int(children.size())) return {};
  return createIndex(row, column, quintptr(children[row]));
}

QModelIndex GlobalMetadataModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  const int p = nodes_[child.internalId()].parent;
  if (p < 0) return {};
  return createIndex(nodes_[p].row, 0, quintptr(p));
}

int GlobalMetadataModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return 0;
  return int(childrenOf(parent).size());
}

int GlobalMetadataModel::columnCount(const QModelIndex&) const { return 2; }

QVariant GlobalMetadataModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Node& node = nodes_[index.internalId()];
  if (index.column() == 0) {
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return schema::tripleLabel(node.path.last());
    return {};
  }
  const dataentry::PendingWrites::Entry* edit = writes_->find(node.key);
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return edit ? edit->text : node.value;
    case kFailedRole:
      return edit && edit->failed;
    case kPendingRole:
      return edit && edit->pending();
    case Qt::ToolTipRole:
    case Qt::DecorationRole:
    case Qt::BackgroundRole:
      return dataentry::failedWriteLook(edit, role).value_or(QVariant());
    default:
      return {};
  }
}

Qt::ItemFlags GlobalMetadataModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return index.column() == 1 ? Qt::ItemIsEnabled | Qt::ItemIsEditable : Qt::ItemIsEnabled;
}

bool GlobalMetadataModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || index.column() != 1) return false;
  const Node& node = nodes_[index.internalId()];
  const QString text = value.toString();
  const dataentry::PendingWrites::Entry* edit = writes_->find(node.key);
  // Committing the text already shown writes nothing and counts as success. After a failed write
  // the same text goes through, so entering it again retries.
  if (text == (edit ? edit->text : node.value) && (!edit || !edit->failed)) return true;
  // The change is recorded before dataChanged is emitted, because views answer that signal by
  // calling data, which must find the new text.
  writes_->change(node.key, text, schema::putValueRequest(kOutputRoot, schema::toFieldPath(node.path), text));
  emit dataChanged(index, index);
  return true;
}

// PendingWrites reports by key, so the row is looked up by it; a key with no row left emits
// nothing.
void GlobalMetadataModel::rowChanged(const QByteArray& key) {
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    if (nodes_[i].key != key) continue;
    const QModelIndex at = createIndex(nodes_[i].row, 1, quintptr(i));
    emit dataChanged(at, at);
  }
}

QModelIndex GlobalMetadataModel::findLabel(const QString& label) const {
  for (std::size_t i = 0; i < nodes_.size(); ++i)
    if (schema::tripleLabel(nodes_[i].path.last()) == label) return createIndex(nodes_[i].row, 1, quintptr(i));
  return {};
}

}  // namespace sorrelby::globalmeta
