/*
 * Holds the current scope and announces a change only when the new value differs. setFilterVals
 * turns a dialog choice into record types through typsOfChoice, and typsAsInt goes the other way
 * by looking for one telling type. countIncludesRoot works on a scope passed in, not on the stored
 * one.
 */
#include "dataentry/query_scope.h"

#include <google/protobuf/util/message_differencer.h>

namespace sorrelby::dataentry {

namespace pb = ::sorrelby::v1;

QueryScope::QueryScope(QObject* parent) : Cell(parent) { scope_.set_graph(pb::GRAPH_TYPE_INPUT); }

void QueryScope::set(const pb::Scope& scope) {
  // Setting an equal scope emits nothing, so confirming an unchanged filter does not notify
  // listeners.
  if (google::protobuf::util::MessageDifferencer::Equals(scope, scope_)) return;
  scope_ = scope;
  emit changed();
}

QList<pb::RecordType> typsOfChoice(int choice) {
  switch (choice) {
    case kFilesOnly:
      return {pb::RECORD_TYPE_FILE, pb::RECORD_TYPE_VIRTUAL_FILE, pb::RECORD_TYPE_ARCHIVE_FILE,
              pb::RECORD_TYPE_ARCHIVE_ARCHIVE};
    case kFoldersOnly:
      return {pb::RECORD_TYPE_DIRECTORY, pb::RECORD_TYPE_VIRTUAL_DIRECTORY, pb::RECORD_TYPE_ARCHIVE_DIRECTORY};
    // An empty list means no restriction on types, which is how files and folders together are
    // expressed.
    default:
      return {};
  }
}

void QueryScope::setFilterVals(pb::GraphType graph, int choice, const std::optional<QString>& query) {
  pb::Scope scope;
  scope.set_graph(graph);
  for (pb::RecordType t : typsOfChoice(choice)) scope.add_typs(t);
  if (query && !query->isEmpty()) scope.set_query(query->toStdString());
  set(scope);
}

namespace {
bool hasTyp(const pb::Scope& scope, pb::RecordType typ) {
  for (int t : scope.typs())
    if (t == typ) return true;
  return false;
}
}  // namespace

// One type stands for the whole choice, and files are tested first: a scope listing both FILE and
// DIRECTORY reads as files only, an empty one as files and folders.
int QueryScope::typsAsInt() const {
  if (hasTyp(scope_, pb::RECORD_TYPE_FILE)) return kFilesOnly;
  if (hasTyp(scope_, pb::RECORD_TYPE_DIRECTORY)) return kFoldersOnly;
  return kFilesAndFolders;
}

bool QueryScope::typsIncludeRoot() const { return scope_.typs_size() == 0 || hasTyp(scope_, pb::RECORD_TYPE_ROOT); }

bool countIncludesRoot(const pb::Scope& scope) {
  const pb::GraphType graph = scope.has_graph() ? scope.graph() : pb::GRAPH_TYPE_INPUT;
  if (graph == pb::GRAPH_TYPE_UNLINKED) return false;  // the removed items have no root
  if (scope.has_query() && !scope.query().empty()) return false;  // a query never passes the root
  if (scope.ids_size() > 0 && scope.ids(0) > 2) return false;  // the walk starts below the root
  // With no types the root counts; after "Files only" it does not, as typsOfChoice never adds the
  // root type.
  return scope.typs_size() == 0 || hasTyp(scope, pb::RECORD_TYPE_ROOT);
}

}  // namespace sorrelby::dataentry
