/*
 * Holds the optional list of chosen field paths, converts it to selection paths and column titles,
 * and builds the request that writes one value. Changes go through set(), which emits changed()
 * only for a real difference, so the signal can be taken as one.
 */
#include "schema/fieldpaths.h"

namespace sorrelby::schema {

namespace pb = ::sorrelby::v1;

void Fieldpaths::set(std::optional<FieldPathList> paths) {
  // Two nones are equal; two lists are equal when their sizes and the paths at each position
  // match, so going from A, B to B, A is a change. None and an empty list differ.
  if (paths.has_value() == value_.has_value()) {
    bool same = !paths || paths->size() == value_->size();
    for (qsizetype i = 0; same && paths && i < paths->size(); ++i) same = sameFieldPath((*paths)[i], (*value_)[i]);
    if (same) return;
  }
  value_ = std::move(paths);
  emit changed();
}

QList<SelectionPath> Fieldpaths::asSelection() const {
  QList<SelectionPath> out;
  if (!value_) return out;
  for (const pb::FieldPath& p : *value_) out.append(toSelection(p));
  return out;
}

QStringList Fieldpaths::asTitles() const {
  QStringList out;
  if (!value_) return out;
  // A path without entries still gives an empty title, so title n belongs to nth(n).
  for (const pb::FieldPath& p : *value_)
    out.append(p.entries_size() > 0 ? QString::fromStdString(p.entries(p.entries_size() - 1).name()) : QString());
  return out;
}

std::optional<pb::FieldPath> Fieldpaths::nth(int n) const {
  if (!value_ || n < 0 || n >= value_->size()) return std::nullopt;
  return (*value_)[n];
}

pb::UpdateFieldRequest putValueRequest(int id, const pb::FieldPath& path, const QString& text) {
  pb::UpdateFieldRequest request;
  request.set_id(id);
  *request.mutable_path() = path;
  request.set_overwrite(true);
  pb::Field* field = request.mutable_field();
  if (path.entries_size() > 0) {
    const auto& last = path.entries(path.entries_size() - 1);
    field->set_namespace_(last.namespace_());
    field->set_name(last.name());
  }
  field->set_value(text.toStdString());
  return request;
}

}  // namespace sorrelby::schema
