/*
 * Turns a prepared report's answer into chart rows, coloured segments and list lines, and holds
 * the table that gives a report type its texts and chart. The functions keep no state between
 * calls and return new values, so the answer passed in stays as it was. Segments and bar rows take
 * their colours from one palette lookup, so a position has the same hue in both.
 */
#include "analysis/feature_data.h"

#include <algorithm>
#include <array>
#include <limits>

namespace sorrelby::analysis {

namespace pb = ::sorrelby::v1;

// The values fill ReportKind in the order of its fields. File sizes is the one row with the
// reversed flag set, and rectify tests for that same type itself, so change the two together.
ReportKind reportKind(pb::ReportType type) {
  switch (type) {
    case pb::REPORT_TYPE_SIZES: return {"File sizes", ChartKind::Bar, "", "Sizes", true};
    case pb::REPORT_TYPE_MODIFIED: return {"Last modified date", ChartKind::Line, "last modified", "Modified", false};
    case pb::REPORT_TYPE_DUPLICATES: return {"Duplicate files", ChartKind::Bar, "", "Duplicates", false};
    case pb::REPORT_TYPE_EXTENSIONS: return {"File extensions", ChartKind::Segments, "extension", "Extension", false};
    case pb::REPORT_TYPE_FILE_FORMAT:
      return {"File format (PRONOM)", ChartKind::Segments, "file format", "Format", false};
    case pb::REPORT_TYPE_MIME_TYPE: return {"MIME type (PRONOM)", ChartKind::Segments, "mime", "Mime", false};
    case pb::REPORT_TYPE_FORMAT_CLASS:
      return {"Format class (PRONOM)", ChartKind::Segments, "format class", "Class", false};
    case pb::REPORT_TYPE_MULTIPLE_IDENTIFICATION:
      // The key is not empty here, yet asQuery refuses this type by name and writes no query with
      // it.
      return {"Multiple identification (PRONOM)", ChartKind::Pie, "", "MultipleID", false};
    case pb::REPORT_TYPE_VIRUS_SCAN: return {"Virus scan", ChartKind::Pie, "outcome", "Virus", false};
    default: return {"Unknown", ChartKind::Segments, "", "", false};
  }
}

QString label(pb::ReportType type) { return reportKind(type).label; }

QString shownValue(const Feature& f) {
  QString text = QString::fromStdString(f.value());
  if (!f.label().empty()) text += QStringLiteral(" \u00b7 ") + QString::fromStdString(f.label());
  return text;
}

QStringList shownPaths(const Feature& f) {
  QStringList lines;
  for (const std::string& p : f.paths()) lines.append(QString::fromStdString(p));
  // With 5 paths listed and more_paths at 3 the result has six lines, the last being "and 3 more";
  // with none listed the remainder is not mentioned.
  if (!lines.isEmpty() && f.more_paths() > 0) lines.append(QStringLiteral("and %1 more").arg(f.more_paths()));
  return lines;
}

QList<QVariantMap> asTuples(const QString& label, const Features& features) {
  QList<QVariantMap> rows;
  rows.reserve(features.features_size());
  for (const Feature& f : features.features()) {
    QVariantMap row;
    // A label of "count" would be overwritten by the next insert; an empty label puts the value
    // under the empty key.
    row.insert(label, QString::fromStdString(f.value()));
    row.insert(QStringLiteral("count"), f.count());
    rows.append(std::move(row));
  }
  return rows;
}

QList<Segment> asSegments(const Features& features) {
  QList<Segment> segments;
  segments.reserve(features.features_size());
  int i = 0;
  for (const Feature& f : features.features())
    segments.append(Segment{f.count(), getColor(i++), shownValue(f), QString::fromStdString(f.value())});
  return segments;
}

// With 20 features, indexes 0 to 13 are copied and the counts at 14 to 19 are summed into a
// fifteenth entry. That entry sits at index 14, one past the palette, so asSegments paints it
// grey.
Features limit(const Features& features) {
  if (features.features_size() < kLimitShown + 1) return features;
  Features capped;
  qint64 rest = 0;
  for (int i = 0; i < features.features_size(); ++i) {
    if (i < kLimitShown)
      *capped.add_features() = features.features(i);
    else
      rest += features.features(i).count();
  }
  Feature* other = capped.add_features();
  other->set_value("other");
  // Counts travel as 32-bit values; a sum beyond that range is shown at the range's end.
  other->set_count(static_cast<int>(std::min<qint64>(rest, std::numeric_limits<int>::max())));
  return capped;
}

QColor getColor(int index) {
  static constexpr std::array<QRgb, 14> kPalette{0xFF7F3E, 0x604CC3, 0x80C4E9, 0xF5004F, 0xFF76CE, 0xEAD196, 0x14C38E,
                                                 0xBF3131, 0xDBFF3D, 0xC70A80, 0x39B5E0, 0xC9F658, 0x55968F, 0x8ACBBB};
  if (index < 0 || index >= static_cast<int>(kPalette.size())) return QColor(218, 218, 218);
  return QColor(kPalette[index]);
}

QColor tupleEncoder(int position) {
  QColor c = getColor(position);
  c.setAlpha(95);
  return c;
}

QList<Feature> rectify(const Features& features, pb::ReportType type) {
  QList<Feature> out(features.features().begin(), features.features().end());
  if (type == pb::REPORT_TYPE_SIZES) std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace sorrelby::analysis
