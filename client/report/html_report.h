#pragma once
// The analysis report as one self-contained HTML file: the summary, every report's chart as
// inline SVG and its values as a table, with nothing fetched from elsewhere, so the file can
// be attached to an accession record and opened anywhere. Every text from the workspace
// (values, the summary) is escaped.
#include <QList>
#include <QString>

#include "analysis/feature_data.h"

class QWidget;

namespace sorrelby::report {

struct ReportBlock {
  ::sorrelby::v1::ReportType type = ::sorrelby::v1::REPORT_TYPE_UNSPECIFIED;
  QWidget* chart = nullptr;  // drawn into the SVG as it is on screen; none leaves the chart out
  analysis::Features features;
  bool loaded = false;  // false: the values had not arrived; the block says so
};

struct ReportContent {
  QString summary;
  QList<ReportBlock> blocks;
};

// The widget drawn as an <svg> element (no XML prolog), sized to the widget.
QString widgetSvg(QWidget* widget);
// The whole document.
QString htmlReport(const ReportContent& content);
// Writes the document to `path` in one step (a failed write leaves any earlier file as it
// was); false with the reason in `error`.
bool writeHtmlReport(const QString& path, const ReportContent& content, QString* error = nullptr);

}  // namespace sorrelby::report
