#pragma once
// Table definitions: the columns of a data-entry table and of a CSV export, and the scope of
// records they show. The client saves its layouts as tables.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "proto/record_kinds.h"
#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby::definitions {

// One step of a column's field path (the file form of FieldPath.Entry).
struct TableEntry {
  std::string Namespace;  // empty: any namespace
  std::string Name;
  std::string Value;  // empty: any value
  int32_t Index = 0;  // 0 or less: no index
  std::unique_ptr<TableEntry> Contains;  // a condition on a child of the matched node

  TableEntry() = default;
  TableEntry(const TableEntry& o);
  TableEntry& operator=(const TableEntry& o);
  TableEntry(TableEntry&&) = default;
  TableEntry& operator=(TableEntry&&) = default;
  bool operator==(const TableEntry& o) const;
};

using TablePath = std::vector<TableEntry>;

struct TableDefinition {
  std::string Graph;               // "input", "output" or "unlinked" in any case; else none
  std::vector<std::string> Types;  // record kinds by name; empty: all kinds
  std::string Query;
  std::vector<std::string> Headers;  // CSV column headings
  std::vector<TablePath> Fields;     // one path per column after the first

  // Decodes after the table pre-pass and the field pre-pass with offset 1.
  static TableDefinition FromBytes(std::string_view text);
  // Capitalised keys in the order Graph, Types, Query, Headers, Fields; every path a list of
  // inline tables, so the text decodes back unchanged through the pre-passes.
  std::string ToBytes() const;
  // Scope (only when a graph, types or a query is set) and field paths; headers are left out.
  v1::GetDefinitionResponse AsResponse() const;
  // The table a client asks to save: scope and field paths, no headers.
  static TableDefinition CreateTable(const v1::PutDefinitionRequest& req);

  // Typed views for the jobs and handlers.
  GraphType GraphKind() const { return GraphTypeFromStr(Graph); }
  std::vector<RecordType> RecordKinds() const { return RecordTypes(Types); }
  std::vector<v1::FieldPath> FieldPaths() const;
};

v1::FieldPath::Entry EntryToProto(const TableEntry& e);
TableEntry EntryFromProto(const v1::FieldPath::Entry& e);

}  // namespace sorrelby::definitions
