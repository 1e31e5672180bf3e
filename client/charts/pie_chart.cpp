/*
 * Draws one slice per feature, in answer order, and reports a click with the feature's raw value.
 * draw() rebuilds series_ and values_ together; the read-back methods return empty lists while
 * series_ is null.
 */
#include "charts/pie_chart.h"

#include <QChart>
#include <QChartView>
#include <QPieSeries>
#include <QPieSlice>

#include "charts/chart_style.h"

namespace sorrelby::charts {

PieChart::PieChart(QWidget* parent) : ReportChart(parent) {
  chart_ = new QChart;
  styleChart(chart_);
  chart_->setMargins(QMargins(4, 10, 4, 4));
  auto* view = new QChartView(chart_);
  view->setRenderHint(QPainter::Antialiasing);
  view->setFrameShape(QFrame::NoFrame);
  setContent(view);
}

void PieChart::draw(const analysis::Features& features) {
  chart_->removeAllSeries();
  // The old series was deleted by removeAllSeries(), so series_ is replaced at once and doesn't
  // keep pointing at it.
  series_ = new QPieSeries;
  series_->setPieSize(0.9);
  values_.clear();
  int i = 0;
  for (const auto& f : features.features()) {
    const QString value = QString::fromStdString(f.value());
    values_.append(value);
    // Slice labels are rich text: a value such as "<1KB" would otherwise vanish as a tag.
    QPieSlice* slice = series_->append(analysis::shownValue(f).toHtmlEscaped(), f.count());
    // Colours go by position, so a value can change colour when the answer order changes.
    slice->setColor(analysis::getColor(i++));
    slice->setBorderColor(Qt::white);
    slice->setLabelVisible(true);
    slice->setLabelPosition(QPieSlice::LabelInsideNormal);
    slice->setLabelColor(QColor(255, 255, 255, 0xE6));
    QFont font = slice->labelFont();
    font.setPixelSize(10);
    slice->setLabelFont(font);
    // Captures the raw value, not the label, because the label holds the shown form with HTML
    // escapes.
    connect(slice, &QPieSlice::clicked, this, [this, value] { emit valueClicked(value); });
  }
  chart_->addSeries(series_);
}

QStringList PieChart::values() const {
  QStringList out;
  if (series_)
    out = values_;
  return out;
}

// Fractions of the total, in slice order: counts of 3 and 1 give 0.75 and 0.25.
QList<qreal> PieChart::shares() const {
  QList<qreal> out;
  if (series_)
    for (QPieSlice* s : series_->slices()) out.append(s->percentage());
  return out;
}

QList<QColor> PieChart::colours() const {
  QList<QColor> out;
  if (series_)
    for (QPieSlice* s : series_->slices()) out.append(s->color());
  return out;
}

}  // namespace sorrelby::charts
