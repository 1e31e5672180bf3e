/*
 * Writes a CSV table with one row for each record that passes the filters. The job reads the
 * table's definition and adds a virtual file to the output root. When the file is checked or
 * produced, writeTable walks the chosen graph, tracks folder names in a PathStack and turns each
 * record into a path and its field values. Jobs that run in between, such as those adding
 * sidecars, therefore still show in the table.
 */
#include "packaging/table_output.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "common/utf8.h"
#include "definitions/library.h"
#include "packaging/output_jobs.h"
#include "packaging/output_jobs_paths.h"
#include "proto/record_kinds.h"

namespace sorrelby::jobs {
namespace {

// White space as Unicode defines it (the separators of category Z and the ASCII controls).
bool isSpace(int32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The casts matter: tolower is undefined for negative char values other than EOF.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Quotes are used only where needed: for separators, quotes, line breaks, white space at the
// start, and a lone \. because PostgreSQL's COPY takes that as the end of the data. The cell is
// not empty by the time its first character is decoded.
bool csvWriter::needsQuotes(std::string_view cell) {
  if (cell.empty()) return false;
  if (cell == "\\.") return true;
  if (cell.find_first_of(",\"\r\n") != std::string_view::npos) return true;
  return isSpace(DecodeUtf8At(cell, 0).codePoint);
}

void csvWriter::Write(const std::vector<std::string>& row) {
  for (size_t i = 0; i < row.size(); ++i) {
    if (i > 0) out_ += ',';
    const std::string& cell = row[i];
    if (!needsQuotes(cell)) {
      out_ += cell;
      continue;
    }
    out_ += '"';
    for (char c : cell) {
      // A quote inside a cell is doubled, so say "hi" becomes "say ""hi""".
      if (c == '"') out_ += '"';
      out_ += c;
    }
    out_ += '"';
  }
  out_ += '\n';
}

// A row has one cell more than there are fields, for the path. With two fields, three or more
// headers give the first three, the first of them naming the path; two headers get "Filepath" in
// front; a single one also leaves the last cell empty.
std::vector<std::string> Table::CSVHeader() const {
  if (headers.empty()) return {};
  const size_t n = fields.size();
  if (n == 0) return {""};
  if (headers.size() >= n + 1) return {headers.begin(), headers.begin() + (n + 1)};
  std::vector<std::string> row(n + 1);
  row[0] = "Filepath";
  std::copy(headers.begin(), headers.end(), row.begin() + 1);
  return row;
}

Table tableOutputContents(const std::string& label) {
  Table t;
  Result<definitions::TableDefinition> def = definitions::ReadTable(label);
  // An unreadable definition is no error here: the default table goes on, and the job still
  // succeeds.
  if (!def) return t;
  t.graph = def.value.Graph;
  t.types = def.value.Types;
  t.headers = def.value.Headers;
  t.fields = def.value.FieldPaths();
  return t;
}

Result<std::string> writeTable(Store& store, const Table& table, int32_t start, int32_t self) {
  csvWriter w;
  if (std::vector<std::string> header = table.CSVHeader(); !header.empty()) w.Write(header);

  // Compiled at each production, when the records already carry their fields, and once for the
  // whole walk.
  std::vector<PathMatcher> columns;
  columns.reserve(table.fields.size());
  for (const FieldPath& p : table.fields) columns.push_back(CompilePath(p));
  const std::vector<RecordType> kinds = RecordTypes(table.types);
  const bool unlinked = equalsIgnoringCase(table.graph, "unlinked");

  PathStack stack;
  std::vector<std::string> row;
  auto visit = [&](const Record& rec, int32_t id, int depth) -> Error {
    // Comes before every return: a record without a row must still set its level, or its children
    // would be joined to a folder from another branch.
    stack.Visit(rec, depth);
    // The folder the table sits in (the output root, or "data" in a bag) is where its paths
    // start, not a row of its own.
    if (!unlinked && depth == 0) return Error();
    // Leaves out this row only; the walk goes on to the record's children.
    if (id == self || SkipTyp(rec.typ)) return Error();
    if (!kinds.empty() && std::find(kinds.begin(), kinds.end(), rec.typ) == kinds.end())
      return Error();
    row.clear();
    // Level 0 is the table's own folder, so joining starts at 1. With "data" at depth 0, deep.txt
    // at depth 3 becomes Box/sub/deep.txt.
    row.push_back(unlinked ? rec.path : stack.Join(1, depth, OutputName(rec)));
    for (const PathMatcher& c : columns) row.push_back(GetValueOrSpecial(rec, c));
    // The table is UTF-8 text; bytes that are not cannot be written without changing them.
    for (const std::string& cell : row) {
      if (!IsValidUtf8(cell)) {
        // One bad cell ends the walk and fails the whole table; row[0] tells which record to
        // correct.
        return Errorf("the row of %s holds text that is not valid UTF-8", row[0].c_str());
      }
    }
    w.Write(row);
    return Error();
  };
  Error err = unlinked ? store.WalkRead(0, v1::GRAPH_TYPE_UNLINKED, visit)
                       : store.WalkRead(start, v1::GRAPH_TYPE_OUTPUT, visit);
  if (err) return err;
  return w.Take();
}

Result<std::string> tableOutput::Produce(Store& store, int32_t id, JobProgress&) {
  // The parent is looked up at production, so a table that Bagit has moved into "data" starts its
  // paths there.
  int32_t start = store.Parent(v1::GRAPH_TYPE_OUTPUT, id);
  if (start <= SCHEMA) start = OUTPUT_GRAPH;
  Result<std::string> text = writeTable(store, table_, start, id);
  if (!text) {
    return Error("cannot write " + OutputName(store.Get(id)) + ": " + text.err.text() +
                 "; correct it and commit again");
  }
  return text;
}

// Bad text can turn up in any row, so the whole table is produced and thrown away. This does not
// go through Materialise, so no text is kept and the record's size stays as it was.
Error tableOutput::Check(Store& store, int32_t id) {
  JobProgress unwatched;
  Result<std::string> text = Produce(store, id, unwatched);
  return text ? Error() : text.err;
}

Error TableOutput(Store& store, const std::string& label) {
  JobProgress unwatched;
  return TableOutput(store, label, unwatched);
}

Error TableOutput(Store& store, const std::string& label, JobProgress& progress) {
  progress.SetActivity("adding the table");
  progress.SetItemsTotal(1);
  Record rec;
  rec.typ = v1::RECORD_TYPE_VIRTUAL_FILE;
  rec.path = label + ".csv";
  int32_t id = store.PutChild(OUTPUT_GRAPH, std::move(rec), v1::GRAPH_TYPE_OUTPUT);
  // The definition is read now, while the job runs; the records are not read until the text is
  // checked or produced.
  store.PutContents(id, std::make_shared<tableOutput>(tableOutputContents(label)));
  progress.AddItemsDone();
  return Error();
}

}  // namespace sorrelby::jobs
