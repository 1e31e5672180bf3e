#pragma once
// `fieldpathsProvider`: the chosen metadata fields, in column order, as field paths, or none
// when nothing was ever chosen. Set by the "Schema" dialog (`confirmSelection`) and by loading
// a table layout (`set`); it lives for the whole run.
#include <QList>
#include <QStringList>
#include <optional>

#include "schema/selection_path.h"
#include "state/cell.h"

namespace sorrelby::schema {

using FieldPathList = QList<::sorrelby::v1::FieldPath>;

class Fieldpaths : public state::Cell {
  Q_OBJECT
 public:
  using Cell::Cell;

  const std::optional<FieldPathList>& value() const { return value_; }
  // Replaces the paths; a change only when they differ.
  void set(std::optional<FieldPathList> paths);

  void confirmSelection(const QList<SelectionPath>& paths) { set(toFieldPaths(paths)); }
  // The paths as selection paths; empty when none.
  QList<SelectionPath> asSelection() const;
  // The last entry's name of each path (the column titles); empty when none.
  QStringList asTitles() const;
  // The n-th path from 0, or none when out of range or when there are none.
  std::optional<::sorrelby::v1::FieldPath> nth(int n) const;
  int size() const { return value_ ? int(value_->size()) : 0; }

 private:
  std::optional<FieldPathList> value_;
};

// The UpdateField request that writes `text` to `path` of record `id`: the field is the path's
// last entry (namespace empty when it has none) and replaces what the path selects.
::sorrelby::v1::UpdateFieldRequest putValueRequest(int id, const ::sorrelby::v1::FieldPath& path, const QString& text);

}  // namespace sorrelby::schema
