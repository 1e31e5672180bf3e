/*
 * Builds job scopes from the ticked ids and the query, and orders the ids for tree edits. Ticked
 * records win: the query is used only when no ids are given.
 */
#include "workspace/provider/scope.h"

#include <QSet>

namespace sorrelby::workspace {

namespace pb = ::sorrelby::v1;

pb::Scope inputScope(const QList<int>& input, const QList<int>& output, const std::optional<QString>& query) {
  pb::Scope scope;
  if (!input.isEmpty() && output.isEmpty()) {
    scope.set_graph(pb::GRAPH_TYPE_INPUT);
    for (int id : input) scope.add_ids(id);
  } else if (input.isEmpty() && !output.isEmpty()) {
    scope.set_graph(pb::GRAPH_TYPE_OUTPUT);
    for (int id : output) scope.add_ids(id);
  } else if (!input.isEmpty() && !output.isEmpty()) {
    // Ticked in both trees: no graph is set and each id is sent once. Input 4, 7 with output 7, 9
    // gives 4, 7, 9.
    QSet<int> seen;
    for (const QList<int>* list : {&input, &output})
      for (int id : *list)
        if (!seen.contains(id)) {
          seen.insert(id);
          scope.add_ids(id);
        }
  } else if (!query) {
    scope.set_graph(pb::GRAPH_TYPE_INPUT);
  } else {
    scope.set_query(query->toStdString());
  }
  return scope;
}

pb::Scope outputScope(const QList<int>& output, const std::optional<QString>& query) {
  pb::Scope scope;
  scope.set_graph(pb::GRAPH_TYPE_OUTPUT);
  if (!output.isEmpty()) {
    for (int id : output) scope.add_ids(id);
  } else if (query) {
    scope.set_query(query->toStdString());
  }
  return scope;
}

QList<int> prefix(int clicked, const QList<int>& output) {
  QList<int> rest = output;
  // Does nothing when the clicked record is not ticked: 5 with 3, 8 gives 5, 3, 8.
  rest.removeOne(clicked);
  rest.prepend(clicked);
  return rest;
}

}  // namespace sorrelby::workspace
