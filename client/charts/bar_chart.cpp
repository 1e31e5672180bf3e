#include "charts/bar_chart.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QHorizontalStackedBarSeries>
#include <QSet>
#include <QValueAxis>

#include "charts/chart_style.h"

namespace sorrelby::charts {

namespace {

constexpr int kAxisLineChars = 18;

// A value as the axis shows it: whole (never cut), broken into lines of about 18 characters
// at spaces so that it leaves room for the bars, and unique.
QString axisLabel(const QString& value, int row, QSet<QString>& used) {
  QString text = value.isEmpty() ? QStringLiteral(" ") : value;
  while (used.contains(text)) text = QStringLiteral("%1 #%2").arg(text).arg(row + 1);
  used.insert(text);
  // Axis labels are rich text: "<10MB" would otherwise vanish as a tag.
  QStringList lines;
  QString line;
  for (const QString& word : text.split(QLatin1Char(' '))) {
    if (!line.isEmpty() && line.size() + 1 + word.size() > kAxisLineChars) {
      lines.append(line);
      line.clear();
    }
    line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    // A word longer than a line (a checksum, a path) is broken where the line ends.
    while (line.size() > kAxisLineChars) {
      lines.append(line.left(kAxisLineChars));
      line.remove(0, kAxisLineChars);
    }
  }
  lines.append(line);
  for (QString& l : lines) l = l.toHtmlEscaped();
  return lines.join(QStringLiteral("<br>"));
}

// The length a bar is drawn with: a bucket of one file among thousands still shows.
qreal drawnCount(int count, int maxCount) {
  if (count <= 0) return 0;
  return std::max<qreal>(count, maxCount / 150.0);
}

}  // namespace

BarChart::BarChart(QWidget* parent) : ReportChart(parent) {
  chart_ = new QChart;
  styleChart(chart_);
  chart_->setMargins(QMargins(4, 10, 4, 4));  // the top margin of 10
  view_ = new QChartView(chart_);
  view_->setRenderHint(QPainter::Antialiasing);
  view_->setFrameShape(QFrame::NoFrame);
  setContent(view_);
}

QColor BarChart::barColour(int row) const { return colours_.value(row); }

void BarChart::draw(const analysis::Features& features) {
  chart_->removeAllSeries();
  for (QAbstractAxis* axis : chart_->axes()) {
    chart_->removeAxis(axis);
    delete axis;
  }
  values_.clear();
  colours_.clear();
  const int rows = std::min(features.features_size(), kMaxBars);
  QStringList categories;
  QSet<QString> used;
  int maxCount = 0;
  for (int row = 0; row < rows; ++row) {
    const auto& f = features.features(row);
    values_.append(QString::fromStdString(f.value()));
    categories.append(axisLabel(analysis::shownValue(f), row, used));
    colours_.append(analysis::tupleEncoder(row));
    maxCount = std::max(maxCount, f.count());
  }
  // One set per colour, stacked: a bar's set holds its count at its own row and 0 elsewhere,
  // so each bar can carry a colour of its own.
  auto* series = new QHorizontalStackedBarSeries;
  series->setBarWidth(0.7);
  const int sets = std::min(rows, analysis::kLimitShown + 1);
  for (int s = 0; s < sets; ++s) {
    auto* set = new QBarSet(QString());
    set->setColor(analysis::tupleEncoder(s));
    set->setBorderColor(Qt::transparent);
    for (int row = 0; row < rows; ++row) {
      const bool mine = std::min(row, analysis::kLimitShown) == s;
      set->append(mine ? drawnCount(features.features(row).count(), maxCount) : 0);
    }
    connect(set, &QBarSet::clicked, this, [this](int row) {
      if (row >= 0 && row < values_.size()) emit valueClicked(values_[row]);
    });
    series->append(set);
  }
  chart_->addSeries(series);

  auto* valueAxis = new QBarCategoryAxis;
  valueAxis->append(categories);
  valueAxis->setReverse(true);  // the first value at the top
  styleAxis(valueAxis, true, false);
  chart_->addAxis(valueAxis, Qt::AlignLeft);
  series->attachAxis(valueAxis);

  auto* countAxis = new QValueAxis;
  setCountRange(countAxis, maxCount);
  styleAxis(countAxis, false, true);
  chart_->addAxis(countAxis, Qt::AlignBottom);
  series->attachAxis(countAxis);
}

}  // namespace sorrelby::charts
