/*
 * Writes a CSV table into the output graph as a virtual file whose bytes are made on request.
 * TableOutput reads the table definition once and keeps it in the content object. Produce then
 * walks the store from the folder the file sits in, so rows follow the records at that moment
 * while columns stay as first read. A table for the "unlinked" graph walks the removed records
 * instead.
 */
#include "jobs/table_output.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "definitions/library.h"
#include "jobs/output_jobs.h"
#include "jobs/output_jobs_paths.h"
#include "proto/record_kinds.h"

namespace sorrelby::jobs {
namespace {

// The first code point of a non-empty UTF-8 text (U+FFFD when it is not valid).
int32_t firstRune(std::string_view s) {
  auto c = static_cast<unsigned char>(s[0]);
  if (c < 0x80) return c;
  int n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (n == 0 || s.size() < static_cast<size_t>(n)) return 0xFFFD;
  // The mask keeps the payload bits of the lead byte. For E3 80 80, n is 3 and the mask 0x0F, so
  // cp goes 3, 0xC0, 0x3000, the ideographic space.
  int32_t cp = c & (0x3F >> (n - 1));
  for (int k = 1; k < n; ++k) {
    auto b = static_cast<unsigned char>(s[k]);
    if ((b & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (b & 0x3F);
  }
  return cp;
}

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
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

bool csvWriter::needsQuotes(std::string_view cell) {
  // Returning here also keeps firstRune from reading the first byte of an empty cell.
  if (cell.empty()) return false;
  // PostgreSQL's COPY takes a line of just \. as the end of the data, so this cell is quoted.
  if (cell == "\\.") return true;
  if (cell.find_first_of(",\"\r\n") != std::string_view::npos) return true;
  return isSpace(firstRune(cell));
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
      // A quote inside a quoted cell is doubled: say "hi" becomes "say ""hi""".
      if (c == '"') out_ += '"';
      out_ += c;
    }
    out_ += '"';
  }
  out_ += '\n';
}

std::vector<std::string> Table::CSVHeader() const {
  if (headers.empty()) return {};
  const size_t n = fields.size();
  if (n == 0) return {""};
  // A row has n + 1 cells, the path and one per field, and the header is cut or filled to match.
  // With three fields and the headers A and B, it becomes Filepath, A, B and an empty cell.
  if (headers.size() >= n + 1) return {headers.begin(), headers.begin() + (n + 1)};
  std::vector<std::string> row(n + 1);
  row[0] = "Filepath";
  std::copy(headers.begin(), headers.end(), row.begin() + 1);
  return row;
}

Table tableOutputContents(const std::string& label) {
  Table t;
  Result<definitions::TableDefinition> def = definitions::ReadTable(label);
  if (!def) return t;
  t.graph = def.value.Graph;
  t.types = def.value.Types;
  t.headers = def.value.Headers;
  t.fields = def.value.FieldPaths();
  return t;
}

std::string writeTable(Store& store, const Table& table, int32_t start, int32_t self) {
  csvWriter w;
  if (std::vector<std::string> header = table.CSVHeader(); !header.empty()) w.Write(header);

  std::vector<PathMatcher> columns;
  columns.reserve(table.fields.size());
  for (const FieldPath& p : table.fields) columns.push_back(CompilePath(p));
  const std::vector<RecordType> kinds = RecordTypes(table.types);
  const bool unlinked = equalsIgnoringCase(table.graph, "unlinked");

  PathStack stack;
  std::vector<std::string> row;
  auto visit = [&](const Record& rec, int32_t id, int depth) -> Error {
    // This comes before the filters because rows further down join their paths from the stack, so
    // folders that get no row must still be on it.
    stack.Visit(rec, depth);
    // The folder the table sits in (the output root, or "data" in a bag) is where its paths
    // start, not a row of its own.
    if (!unlinked && depth == 0) return Error();
    if (id == self || SkipTyp(rec.typ)) return Error();
    // An empty list of kinds lets all kinds through.
    if (!kinds.empty() && std::find(kinds.begin(), kinds.end(), rec.typ) == kinds.end())
      return Error();
    row.clear();
    row.push_back(unlinked ? rec.path : stack.Join(1, depth, OutputName(rec)));
    for (const PathMatcher& c : columns) row.push_back(GetValueOrSpecial(rec, c));
    w.Write(row);
    return Error();
  };
  if (unlinked) {
    store.WalkRead(0, v1::GRAPH_TYPE_UNLINKED, visit);
  } else {
    store.WalkRead(start, v1::GRAPH_TYPE_OUTPUT, visit);
  }
  return w.Take();
}

Result<std::string> tableOutput::Produce(Store& store, int32_t id) {
  int32_t start = store.Parent(v1::GRAPH_TYPE_OUTPUT, id);
  // A file without a parent folder in the output graph starts from the output root.
  if (start <= SCHEMA) start = OUTPUT_GRAPH;
  return writeTable(store, table_, start, id);
}

Error TableOutput(Store& store, const std::string& label) {
  Record rec;
  rec.typ = v1::RECORD_TYPE_VIRTUAL_FILE;
  rec.path = label + ".csv";
  // The record goes in first, as the contents are stored under its id.
  int32_t id = store.PutChild(OUTPUT_GRAPH, std::move(rec), v1::GRAPH_TYPE_OUTPUT);
  store.PutContents(id, std::make_shared<tableOutput>(tableOutputContents(label)));
  return Error();
}

}  // namespace sorrelby::jobs
