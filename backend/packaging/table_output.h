#pragma once
// CSV tables of metadata: one row per record of the output tree, one column per field path of
// a table definition, written as "<label>.csv" in the output root.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/field_path.h"
#include "packaging/output_jobs_contents.h"
#include "store/store.h"

namespace sorrelby::jobs {

// Rows in the form of RFC 4180 with line feeds. A cell is quoted when it holds a comma, a
// double quote, CR or LF, begins with white space, or is exactly `\.`; quotes inside are
// doubled; the empty cell is written as nothing.
class csvWriter {
 public:
  void Write(const std::vector<std::string>& row);
  const std::string& Text() const { return out_; }
  std::string Take() { return std::move(out_); }

  static bool needsQuotes(std::string_view cell);

 private:
  std::string out_;
};

// A table definition as the export uses it.
struct Table {
  std::string graph;               // "input", "output", "unlinked" (any case) or other
  std::vector<std::string> types;  // record kinds by name; empty means all
  std::vector<std::string> headers;
  std::vector<FieldPath> fields;   // one per column after the first

  // The header row; empty when the table has no headers (then no header row is written).
  std::vector<std::string> CSVHeader() const;
};

// The table of a TABLE definition; an empty table when the label cannot be read.
Table tableOutputContents(const std::string& label);

// The contents of the CSV file, made from the tree when first produced.
class tableOutput final : public TextContents {
 public:
  explicit tableOutput(Table table) : table_(std::move(table)) {}

  std::string Activity() const override { return "writing tables"; }
  // Makes the table once to see that every value can be written.
  Error Check(Store& store, int32_t id) override;

 protected:
  Result<std::string> Produce(Store& store, int32_t id, JobProgress& progress) override;

 private:
  Table table_;
};

// The text of a table over the output tree below `start` (or over the unlinked records),
// leaving out the record `self`. Fails on a row with text that is not valid UTF-8.
Result<std::string> writeTable(Store& store, const Table& table, int32_t start, int32_t self);

}  // namespace sorrelby::jobs
