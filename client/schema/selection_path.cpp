/*
 * Converts the nodes of a metadata tree to selection triples, and whole paths to and from their
 * protobuf form. One counter has to serve the whole depth-first walk, because an index depends on
 * the nodes counted before it. Path conversions keep an absent namespace or index absent, so a
 * path without indexes survives the round trip.
 */
#include "schema/selection_path.h"

#include <google/protobuf/util/message_differencer.h>

namespace sorrelby::schema {

namespace pb = ::sorrelby::v1;

int OccurrenceCounter::next(const std::optional<QString>& ns, const QString& name) {
  // A missing namespace and an empty one name the same field on the wire.
  int& count = counts_[{ns.value_or(QString()), name}];
  // The count before the increment is the index: three nodes with the same key get 0, 1 and 2.
  return count++;
}

SelectionTriple tripleOf(const pb::Field& field, OccurrenceCounter& counter) {
  SelectionTriple t;
  if (!field.namespace_().empty()) t.ns = QString::fromStdString(field.namespace_());
  t.name = QString::fromStdString(field.name());
  t.index = counter.next(t.ns, t.name);
  return t;
}

pb::FieldPath toFieldPath(const SelectionPath& path) {
  pb::FieldPath out;
  for (const SelectionTriple& t : path) {
    pb::FieldPath::Entry* e = out.add_entries();
    if (t.ns) e->set_namespace_(t.ns->toStdString());
    e->set_name(t.name.toStdString());
    if (t.index) e->set_index(*t.index);
  }
  return out;
}

QList<pb::FieldPath> toFieldPaths(const QList<SelectionPath>& paths) {
  QList<pb::FieldPath> out;
  out.reserve(paths.size());
  for (const SelectionPath& p : paths) out.append(toFieldPath(p));
  return out;
}

SelectionPath toSelection(const pb::FieldPath& path) {
  SelectionPath out;
  for (const auto& e : path.entries()) {
    SelectionTriple t;
    if (e.has_namespace_()) t.ns = QString::fromStdString(e.namespace_());
    t.name = QString::fromStdString(e.name());
    if (e.has_index()) t.index = e.index();
    out.append(t);
  }
  return out;
}

QString tripleLabel(const SelectionTriple& triple) {
  if (!triple.ns || triple.ns->isEmpty()) return triple.name;
  return QStringLiteral("%1 (%2)").arg(triple.name, *triple.ns);
}

bool sameFieldPath(const pb::FieldPath& a, const pb::FieldPath& b) {
  // Equals looks at presence too: an entry with index 0 differs from one with no index.
  return google::protobuf::util::MessageDifferencer::Equals(a, b);
}

}  // namespace sorrelby::schema
