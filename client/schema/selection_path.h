#pragma once
// Selection paths: how the client names one node of a metadata tree. A path is one triple
// (namespace, name, occurrence index) per level, from a top-level node down to the node.
// The occurrence index of a node counts the nodes with the same (namespace, name) that come
// before it in a depth-first walk of the WHOLE tree (parents before children), from 0, so two
// top-level nodes that each hold a child x give those children 0 and 1. Paths built from a
// tree therefore carry an index at every level; paths read from a saved layout may not.
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <optional>

#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby::schema {

struct SelectionTriple {
  std::optional<QString> ns;
  QString name;
  std::optional<int> index;
  bool operator==(const SelectionTriple&) const = default;
};
using SelectionPath = QList<SelectionTriple>;

// Counts occurrences over one walk of a tree: `next` gives a node's index and counts it.
class OccurrenceCounter {
 public:
  int next(const std::optional<QString>& ns, const QString& name);

 private:
  QMap<QPair<QString, QString>, int> counts_;
};

// The node's own triple, counted in `counter` (namespace left out when empty).
SelectionTriple tripleOf(const ::sorrelby::v1::Field& field, OccurrenceCounter& counter);

::sorrelby::v1::FieldPath toFieldPath(const SelectionPath& path);
QList<::sorrelby::v1::FieldPath> toFieldPaths(const QList<SelectionPath>& paths);
SelectionPath toSelection(const ::sorrelby::v1::FieldPath& path);

// "name", or "name (namespace)" for a triple with a namespace.
QString tripleLabel(const SelectionTriple& triple);

// Field paths compared by content (protobuf messages have no ==).
bool sameFieldPath(const ::sorrelby::v1::FieldPath& a, const ::sorrelby::v1::FieldPath& b);

}  // namespace sorrelby::schema
