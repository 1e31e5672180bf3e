#pragma once
// What the client knows about each prepared report, and the pure conversions of a report's
// answer that the charts and value lists use. No function here sorts: the server's order is
// kept, except that the size report's value list runs from the largest bucket down (`rectify`).
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby::analysis {

using Features = ::sorrelby::v1::PreparedFeatureCountResponse;
using Feature = ::sorrelby::v1::PreparedFeatureCountResponse::Feature;

enum class ChartKind { Bar, Line, Pie, Segments };

struct ReportKind {
  QString title;     // the block's title
  ChartKind chart;   // the chart beside the value list
  QString label;     // the value's column name in chart rows
  QString queryKey;  // the query key the value list writes in front of "="
  bool reversed;     // the value list shows the values in reverse order
};

// The table of report kinds; a kind outside it is "Unknown" with a segmented bar and no key.
ReportKind reportKind(::sorrelby::v1::ReportType type);
QString label(::sorrelby::v1::ReportType type);

// A value as the user reads it: a PUID with its format's name beside it, as the server labels
// it ("fmt/11 · Portable Network Graphics 1.0"); any other value as it is.
QString shownValue(const Feature& feature);
// The paths the server listed for a duplicates group, one a line, with "and K more" after
// them; empty when it listed none.
QStringList shownPaths(const Feature& feature);
// How many paths of a group the Analysis page asks for.
inline constexpr int kPathsPerGroup = 5;

// One chart row per feature, in answer order: {label: value, "count": count}.
QList<QVariantMap> asTuples(const QString& label, const Features& features);

struct Segment {
  int size = 0;
  QColor colour;
  QString label;  // as shown (shownValue)
  QString value;  // as a click ticks it
  bool operator==(const Segment&) const = default;
};
// One segment per feature in answer order; segment i has palette colour i.
QList<Segment> asSegments(const Features& features);

// At most 15 features: below 15 unchanged, otherwise the first 14 and "other" with the sum of
// the rest.
Features limit(const Features& features);
inline constexpr int kLimitShown = 14;

// The palette: fourteen colours by index, light grey (218, 218, 218) for any other index.
QColor getColor(int index);
// The bar chart's colour of the row at `position`: its palette colour at opacity 95 of 255.
QColor tupleEncoder(int position);

// The features in value-list order: reversed for the size report, as received otherwise.
QList<Feature> rectify(const Features& features, ::sorrelby::v1::ReportType type);

}  // namespace sorrelby::analysis
