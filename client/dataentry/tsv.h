#pragma once
// Cell ranges as tab-separated text, the way spreadsheets put them on the clipboard: cells
// split by tabs, rows by newlines; a value holding a tab, a newline or a double quote is put
// in double quotes with its quotes doubled. Reading takes "\r\n" or "\n" rows and ignores one
// final newline; a row shorter than the others is not padded; a quote inside an unquoted value
// (typed into another program: 5" disk) is read as it stands.
#include <QList>
#include <QString>
#include <QStringList>

namespace sorrelby::dataentry {

using CellBlock = QList<QStringList>;

QString toTsv(const CellBlock& rows);
CellBlock fromTsv(const QString& text);

}  // namespace sorrelby::dataentry
