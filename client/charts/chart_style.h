#pragma once
// The look shared by the axis charts: light grey axis and grid lines one pixel wide, grey axis
// labels at size 10, and a plain white chart without legend or animation.
#include <QColor>

class QAbstractAxis;
class QChart;

namespace sorrelby::charts {

inline const QColor kRuleColour{0xE8, 0xE8, 0xE8};
inline const QColor kAxisLabelColour{0x80, 0x80, 0x80};

void styleChart(QChart* chart);
void styleAxis(QAbstractAxis* axis, bool line, bool grid);

}  // namespace sorrelby::charts

class QValueAxis;
namespace sorrelby::charts {
// A count axis from 0 that shows whole numbers only.
void setCountRange(QValueAxis* axis, int maxCount);
}  // namespace sorrelby::charts
