#pragma once
// `dataEntryProvider`: the data-entry table's rows, one cell per page of 50 records (the
// server's ListRecords page size; row n is on page n / 50 + 1). A page cell lists the records
// of the data-entry scope with one value per chosen field. The table makes a page's cell when a
// row of it comes into view and drops it when none is in view any more; a change of scope or
// fields replaces every cell (the table does that, see DataEntryModel). While watched a cell
// fetches again when any graph or any metadata changes.
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "client/rpc_client.h"
#include "dataentry/query_scope.h"
#include "schema/fieldpaths.h"
#include "service/revisions.h"
#include "state/async_cell.h"

namespace sorrelby::dataentry {

inline constexpr int kPageSize = 50;
inline int pageOfRow(int row) { return row / kPageSize + 1; }
inline int positionInPage(int row) { return row % kPageSize; }

struct DataEntryRow {
  int id = 0;
  QString kind;  // "folder" or "file"
  QString path;
  QStringList values;  // one per field path, in column order
  bool operator==(const DataEntryRow&) const = default;
};
using PageCell = state::AsyncCell<QList<DataEntryRow>>;

// "folder" for a directory on disk, "file" for every other kind.
QString kindText(::sorrelby::v1::RecordType typ);
// The rows of a ListRecords answer.
QList<DataEntryRow> rowsOf(const ::sorrelby::v1::ListRecordsResponse& answer);

class DataEntryPages {
 public:
  DataEntryPages(client::RpcClient* rpc, QueryScope* scope, schema::Fieldpaths* fields, service::Revisions& revisions)
      : rpc_(rpc), scope_(scope), fields_(fields), revisions_(revisions) {}

  // A new cell for `page` (from 1), reading the scope and fields when it builds. With `order`
  // the server walks the pages in that column's order (the rows stay records by id).
  std::unique_ptr<PageCell> make(int page, std::optional<::sorrelby::v1::ListOrder> order = std::nullopt) const;

  QueryScope* scope() const { return scope_; }
  schema::Fieldpaths* fields() const { return fields_; }

 private:
  client::RpcClient* rpc_;
  QueryScope* scope_;
  schema::Fieldpaths* fields_;
  service::Revisions& revisions_;
};

}  // namespace sorrelby::dataentry
