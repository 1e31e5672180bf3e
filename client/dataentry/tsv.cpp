/*
 * Converts between blocks of cells and tab-separated text, quoting cells whose content would
 * otherwise be taken for structure. The reader goes through the text once, character by character,
 * and switches between quoted and plain mode.
 */
#include "dataentry/tsv.h"

namespace sorrelby::dataentry {

namespace {

QString quoted(const QString& value) {
  if (!value.contains(QLatin1Char('\t')) && !value.contains(QLatin1Char('\n')) &&
      !value.contains(QLatin1Char('\r')) && !value.contains(QLatin1Char('"')))
    return value;
  QString out = value;
  // Inner quotes are doubled so the reader can tell them from the closing one: a"b becomes "a""b".
  out.replace(QLatin1Char('"'), QLatin1String("\"\""));
  return QLatin1Char('"') + out + QLatin1Char('"');
}

}  // namespace

QString toTsv(const CellBlock& rows) {
  QString out;
  for (const QStringList& row : rows) {
    for (qsizetype i = 0; i < row.size(); ++i) {
      if (i) out += QLatin1Char('\t');
      out += quoted(row[i]);
    }
    out += QLatin1Char('\n');
  }
  return out;
}

CellBlock fromTsv(const QString& text) {
  CellBlock rows;
  QStringList row;
  QString cell;
  bool inQuotes = false;
  bool cellStarted = false;  // something of the current row was read
  const qsizetype n = text.size();
  auto endRow = [&] {
    row.append(cell);
    rows.append(row);
    row.clear();
    cell.clear();
    cellStarted = false;
  };
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text[i];
    if (inQuotes) {
      if (c == QLatin1Char('"')) {
        if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
          cell += QLatin1Char('"');
          ++i;
        } else {
          inQuotes = false;
        }
      } else {
        // Tabs and line breaks inside quotes are content. If the closing quote is absent, the rest
        // of the text goes into this cell.
        cell += c;
      }
      continue;
    }
    // A quote opens quoting only at the start of a cell; in 5"x it is an ordinary character.
    if (c == QLatin1Char('"') && cell.isEmpty()) {
      inQuotes = true;
      cellStarted = true;
    } else if (c == QLatin1Char('\t')) {
      row.append(cell);
      cell.clear();
      cellStarted = true;
    } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
      // CR LF is one row end; without the skip, the LF would add a blank row.
      if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n')) ++i;
      endRow();
    } else {
      cell += c;
      cellStarted = true;
    }
  }
  // The last row, unless the text ended with its newline.
  if (cellStarted || !row.isEmpty() || !cell.isEmpty()) endRow();
  // Text "a", tab gives one row of two cells, the second empty; empty text gives no rows.
  return rows;
}

}  // namespace sorrelby::dataentry
