/*
 * Converts table definitions between their TOML text, the in-memory TableDefinition and the
 * protobuf messages. Text passes through both rewrites and the TOML parser before its columns are
 * read, and ToBytes writes the full form back. Each column is a path of entries, and an entry can
 * own a chain of nested conditions through Contains, so copying, comparing, decoding and encoding
 * an entry all recurse along that chain.
 */
#include "definitions/table_definition.h"

#include <limits>

#include "definitions/preprocess.h"
#include "definitions/toml_decode.h"

namespace sorrelby::definitions {

using detail::Q;

// Contains is a unique_ptr, so the copy has to be deep: make_unique calls this constructor again
// for the child, down to an entry without one. Copies never share a condition.
TableEntry::TableEntry(const TableEntry& o)
    : Namespace(o.Namespace), Name(o.Name), Value(o.Value), Index(o.Index),
      Contains(o.Contains ? std::make_unique<TableEntry>(*o.Contains) : nullptr) {}

// The full copy is built first and then moved in. This keeps `e = *e.Contains` correct, since the
// source is freed only after it has been copied.
TableEntry& TableEntry::operator=(const TableEntry& o) {
  if (this != &o) *this = TableEntry(o);
  return *this;
}

bool TableEntry::operator==(const TableEntry& o) const {
  if (Namespace != o.Namespace || Name != o.Name || Value != o.Value || Index != o.Index) {
    return false;
  }
  // Conditions are compared by content, not by pointer. If either side has none, the entries are
  // equal only when both have none.
  if (!Contains || !o.Contains) return !Contains && !o.Contains;
  return *Contains == *o.Contains;
}

namespace {

TableEntry decodeEntry(const toml::table& t) {
  TableEntry e;
  if (auto s = tomlkeys::String(t, "Namespace")) e.Namespace = *s;
  if (auto s = tomlkeys::String(t, "Name")) e.Name = *s;
  if (auto s = tomlkeys::String(t, "Value")) e.Value = *s;
  // The value is range-checked before it is narrowed: 2147483648 does not fit in int32_t, so Index
  // keeps its default 0, which means no index.
  if (auto i = tomlkeys::Integer(t, "Index"); i && *i >= std::numeric_limits<int32_t>::min() &&
                                              *i <= std::numeric_limits<int32_t>::max()) {
    e.Index = static_cast<int32_t>(*i);
  }
  if (const toml::table* c = tomlkeys::Table(t, "Contains")) {
    e.Contains = std::make_unique<TableEntry>(decodeEntry(*c));
  }
  return e;
}

// Writes the four plain keys even when they are empty or 0, and Contains only when there is one,
// which ends the recursion.
std::string encodeEntry(const TableEntry& e) {
  std::string out = "{ Namespace = " + Q(e.Namespace) + ", Name = " + Q(e.Name) +
                    ", Value = " + Q(e.Value) + ", Index = " + std::to_string(e.Index);
  if (e.Contains) out += ", Contains = " + encodeEntry(*e.Contains);
  out += " }";
  return out;
}

}  // namespace

// Copies only what restricts the match: an empty Namespace or Value and an Index of 0 or -1 are
// left unset, while the name is set even when empty.
v1::FieldPath::Entry EntryToProto(const TableEntry& e) {
  v1::FieldPath::Entry out;
  out.set_name(e.Name);
  if (!e.Namespace.empty()) out.set_namespace_(e.Namespace);
  if (!e.Value.empty()) out.set_value(e.Value);
  if (e.Index > 0) out.set_index(e.Index);
  if (e.Contains) *out.mutable_contains() = EntryToProto(*e.Contains);
  return out;
}

TableEntry EntryFromProto(const v1::FieldPath::Entry& e) {
  TableEntry out;
  out.Namespace = e.namespace_();
  out.Name = e.name();
  out.Value = e.value();
  out.Index = e.index();
  // The has_contains check also ends the recursion: contains() on an unset field returns the
  // default message, whose own contains() does the same without end.
  if (e.has_contains()) out.Contains = std::make_unique<TableEntry>(EntryFromProto(e.contains()));
  return out;
}

TableDefinition TableDefinition::FromBytes(std::string_view text) {
  TableDefinition t;
  // The order matters. In a `fields = ["a"]` line after the first line, the table pass makes "a"
  // into ["a"], and the field pass then makes that [{ Name = "a" }]. The other way round, the
  // field pass would leave "a" alone and the column would end up as a list of a string, which the
  // loop below skips.
  std::optional<toml::table> doc = tomlkeys::Parse(PreprocessFields(PreprocessTable(text), 1));
  // Text that does not parse gives an empty definition, and the caller gets no error.
  if (!doc) return t;
  if (auto s = tomlkeys::String(*doc, "Graph")) t.Graph = *s;
  t.Types = tomlkeys::Strings(*doc, "Types");
  if (auto s = tomlkeys::String(*doc, "Query")) t.Query = *s;
  t.Headers = tomlkeys::Strings(*doc, "Headers");
  if (const toml::array* cols = tomlkeys::Array(*doc, "Fields")) {
    for (const toml::node& col : *cols) {
      const toml::array* path = col.as_array();
      if (path == nullptr) continue;
      TablePath p;
      for (const toml::node& step : *path) {
        if (const toml::table* e = step.as_table()) p.push_back(decodeEntry(*e));
      }
      // A path is added even when none of its steps was a table, so an empty column keeps its
      // place.
      t.Fields.push_back(std::move(p));
    }
  }
  return t;
}

std::string TableDefinition::ToBytes() const {
  // Fields has to come last: the table pass rewrites everything from the first line starting with
  // F or f, so a Headers list after it would come back as one-element lists.
  std::string out = "Graph = " + Q(Graph) + "\nTypes = " + tomlkeys::QuoteList(Types, true) +
                    "\nQuery = " + Q(Query) + "\nHeaders = " + tomlkeys::QuoteList(Headers, true) +
                    "\nFields = [";
  for (size_t i = 0; i < Fields.size(); ++i) {
    out += i > 0 ? ",\n  [" : "\n  [";
    for (size_t j = 0; j < Fields[i].size(); ++j) {
      if (j > 0) out += ", ";
      out += encodeEntry(Fields[i][j]);
    }
    out += "]";
  }
  // With columns, the list ends in a trailing comma, which TOML allows in arrays; without any, the
  // line reads "Fields = []".
  out += Fields.empty() ? "]\n" : ",\n]\n";
  return out;
}

std::vector<v1::FieldPath> TableDefinition::FieldPaths() const {
  std::vector<v1::FieldPath> out;
  out.reserve(Fields.size());
  for (const TablePath& p : Fields) {
    v1::FieldPath fp;
    for (const TableEntry& e : p) *fp.add_entries() = EntryToProto(e);
    out.push_back(std::move(fp));
  }
  return out;
}

v1::GetDefinitionResponse TableDefinition::AsResponse() const {
  v1::GetDefinitionResponse resp;
  // The scope message is created only when it has something to hold, and the graph only when Graph
  // is not empty, so a client can tell "not set" from a value.
  if (!Graph.empty() || !Types.empty() || !Query.empty()) {
    v1::Scope* scope = resp.mutable_scope();
    if (!Graph.empty()) scope->set_graph(GraphKind());
    for (RecordType k : RecordKinds()) scope->add_typs(k);
    if (!Query.empty()) scope->set_query(Query);
  }
  for (v1::FieldPath& fp : FieldPaths()) *resp.add_fields() = std::move(fp);
  return resp;
}

TableDefinition TableDefinition::CreateTable(const v1::PutDefinitionRequest& req) {
  TableDefinition t;
  if (req.has_scope()) {
    const v1::Scope& s = req.scope();
    if (s.has_graph()) t.Graph = GraphTypeStr(s.graph());
    std::vector<RecordType> kinds;
    // Protobuf hands out repeated enum values as int, hence the cast.
    for (int k : s.typs()) kinds.push_back(static_cast<RecordType>(k));
    t.Types = RecordTypeStrs(kinds);
    if (s.has_query()) t.Query = s.query();
  }
  for (const v1::FieldPath& fp : req.fields()) {
    // Headers and Fields grow together, one entry per path. A path with entries named "a" and "b"
    // gets the heading "b"; a path without entries gets an empty one.
    TablePath p;
    for (const v1::FieldPath::Entry& e : fp.entries()) p.push_back(EntryFromProto(e));
    t.Fields.push_back(std::move(p));
    // The field's title heads its column: without headers the CSV would have no header row.
    t.Headers.push_back(fp.entries().empty() ? std::string() : fp.entries().rbegin()->name());
  }
  return t;
}

}  // namespace sorrelby::definitions
