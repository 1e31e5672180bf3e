#pragma once
// `queryScopeProvider`: the data-entry scope (which records the table lists), for the whole
// run. It starts as the input graph with nothing else set and is replaced whole: by the filter
// dialog (`setFilterVals`) and by loading a table layout (`set`).
#include <QString>
#include <optional>

#include "sorrelby/v1/sorrelby.pb.h"
#include "state/cell.h"

namespace sorrelby::dataentry {

// The record-type choices of the filter dialog.
enum TypsChoice { kFilesAndFolders = 0, kFilesOnly = 1, kFoldersOnly = 2 };

class QueryScope : public state::Cell {
  Q_OBJECT
 public:
  explicit QueryScope(QObject* parent = nullptr);

  const ::sorrelby::v1::Scope& value() const { return scope_; }
  void set(const ::sorrelby::v1::Scope& scope);
  // A new scope of `graph`, the record types of `choice` (none for any other value) and
  // `query` (unset when none or empty).
  void setFilterVals(::sorrelby::v1::GraphType graph, int choice, const std::optional<QString>& query);
  int typsAsInt() const;
  bool typsIncludeRoot() const;

 private:
  ::sorrelby::v1::Scope scope_;
};

// Whether the server's count for `scope` includes the graph's root record, which the listing
// never shows: only for the input or output graph, with no query, and when the record types
// let the root through.
bool countIncludesRoot(const ::sorrelby::v1::Scope& scope);

// The record types a filter choice writes into the scope.
QList<::sorrelby::v1::RecordType> typsOfChoice(int choice);

}  // namespace sorrelby::dataentry
