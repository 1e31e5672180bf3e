/*
 * Builds the report as one HTML string, block by block in the order given, and writes it to disk.
 * writeHtmlReport() calls htmlReport(), which for a loaded block embeds the widgetSvg() of its
 * chart, if it has one, and then a table of the values analysis::rectify() returns. The charts are
 * rendered during the call, so the widgets must still exist, and the call belongs on the GUI
 * thread.
 */
#include "report/html_report.h"

#include <QBuffer>
#include <QDateTime>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QWidget>

#include "client/connection.h"

namespace sorrelby::report {

namespace {

// An ampersand, angle bracket or double quote becomes an entity, so it shows as typed instead of
// being read as markup.
QString escaped(const QString& text) { return text.toHtmlEscaped(); }

// `pre-line` keeps the summary's line breaks, which HTML would otherwise fold into spaces;
// `break-all` lets long paths wrap.
const char* kStyle =
    "body{font-family:sans-serif;color:#202020;margin:24px;max-width:1000px}"
    "h1{font-size:22px}h2{font-size:17px;border-top:1px solid #e8e8e8;padding-top:12px;margin-top:28px}"
    "p.summary{white-space:pre-line}"
    "table{border-collapse:collapse;margin-top:8px}"
    "th,td{border:1px solid #e0e0e0;padding:3px 10px;text-align:left}"
    "td.count{text-align:right;font-variant-numeric:tabular-nums}"
    "p.meta,p.note{color:#707070;font-size:13px}"
    "ul.paths{margin:2px 0 0 0;padding-left:18px;font-size:13px;color:#505050;word-break:break-all}";

}  // namespace

QString widgetSvg(QWidget* widget) {
  if (!widget) return {};
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator generator;
  generator.setOutputDevice(&buffer);
  generator.setSize(widget->size());
  // With the view box equal to the size, one drawing unit is one widget pixel: a 400 by 300 widget
  // gets the box 0 0 400 300.
  generator.setViewBox(QRect(QPoint(0, 0), widget->size()));
  {
    // The painter has its own scope because the generator completes the document when painting
    // ends; reading the buffer before that would give unfinished SVG. DrawChildren without
    // DrawWindowBackground leaves the window background out.
    QPainter painter(&generator);
    widget->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
  }
  QString svg = QString::fromUtf8(buffer.data());
  // Inline SVG needs no prolog.
  const qsizetype start = svg.indexOf(QStringLiteral("<svg"));
  // Without an svg element the result is empty, and so is the figure around it.
  return start < 0 ? QString() : svg.mid(start);
}

QString htmlReport(const ReportContent& content) {
  QString html;
  html += QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n");
  html += QStringLiteral("<title>Analysis report</title>\n<style>%1</style>\n</head>\n<body>\n").arg(kStyle);
  html += QStringLiteral("<h1>Analysis report</h1>\n");
  html += QStringLiteral("<p class=\"meta\">Made by Sorrelby %1 on %2</p>\n")
              .arg(QString::fromLatin1(client::kAcceptedVersion),
                   escaped(QDateTime::currentDateTime().toString(Qt::ISODate)));
  html += QStringLiteral("<p class=\"summary\">%1</p>\n").arg(escaped(content.summary));
  for (const ReportBlock& block : content.blocks) {
    const analysis::ReportKind kind = analysis::reportKind(block.type);
    html += QStringLiteral("<section>\n<h2>%1</h2>\n").arg(escaped(kind.title));
    // The block keeps its heading, and closes its section here because `continue` skips the end of
    // the loop.
    if (!block.loaded) {
      html += QStringLiteral("<p class=\"note\">The values had not arrived when the report was saved.</p>\n</section>\n");
      continue;
    }
    if (block.chart) html += QStringLiteral("<figure>%1</figure>\n").arg(widgetSvg(block.chart));
    const QString column = kind.label.isEmpty() ? QStringLiteral("value") : kind.label;
    html += QStringLiteral("<table>\n<thead><tr><th>%1</th><th>count</th></tr></thead>\n<tbody>\n")
                .arg(escaped(column));
    for (const analysis::Feature& f : analysis::rectify(block.features, block.type)) {
      // Escaped piece by piece, since markup for the paths is added below; escaping the finished
      // cell would show that markup as text.
      QString cell = escaped(analysis::shownValue(f));
      // A duplicates group names its files below its checksum.
      const QStringList paths = analysis::shownPaths(f);
      if (!paths.isEmpty()) {
        cell += QStringLiteral("<ul class=\"paths\">");
        for (const QString& p : paths) cell += QStringLiteral("<li>%1</li>").arg(escaped(p));
        cell += QStringLiteral("</ul>");
      }
      html += QStringLiteral("<tr><td>%1</td><td class=\"count\">%2</td></tr>\n").arg(cell).arg(f.count());
    }
    html += QStringLiteral("</tbody>\n</table>\n</section>\n");
  }
  html += QStringLiteral("</body>\n</html>\n");
  return html;
}

bool writeHtmlReport(const QString& path, const ReportContent& content, QString* error) {
  QSaveFile file(path);
  const QByteArray bytes = htmlReport(content).toUtf8();
  // The steps stop at the first failure: a short write does not reach commit(), which is what puts
  // the new file in place at `path`.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    if (error) *error = QStringLiteral("Could not save the report to %1: %2").arg(path, file.errorString());
    return false;
  }
  return true;
}

}  // namespace sorrelby::report
