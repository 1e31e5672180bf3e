/*
 * Lays out and paints a segmented bar with its legend, and turns clicks back into values. draw
 * stores the capped segments and asks the canvas to repaint. No positions are kept: painting and
 * hit testing each work them out afresh through geometry and offset, and agree because both use
 * the canvas's size. The bar, the legend and the segment list run in parallel, so one index names
 * the same entry in all three.
 */
#include "charts/segmented_bar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace sorrelby::charts {

namespace {
constexpr int kDot = 10;
constexpr int kEntryPad = 4;  // around an entry's dot and texts
}  // namespace

class SegmentedBarCanvas : public QWidget {
 public:
  explicit SegmentedBarCanvas(SegmentedBar* owner) : owner_(owner) { setCursor(Qt::PointingHandCursor); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::white);
    if (owner_->placeholder_) {
      p.setPen(QColor(0x70, 0x70, 0x70));
      p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Placeholder"));
      return;
    }
    const SegmentGeometry g = owner_->geometry(width());
    // The geometry starts at the top of the canvas; valueAt subtracts this same offset, so the two
    // must change together.
    p.translate(owner_->offset());
    // The bar's ends are fully rounded: clip the segments to one rounded track.
    if (!g.bar.isEmpty()) {
      QRectF track = g.bar.first().united(g.bar.last());
      QPainterPath clip;
      clip.addRoundedRect(track, SegmentedBar::kThickness / 2.0, SegmentedBar::kThickness / 2.0);
      p.save();
      p.setClipPath(clip);
      p.setPen(Qt::NoPen);
      for (int i = 0; i < g.bar.size(); ++i) {
        p.setBrush(owner_->segments_[i].colour);
        p.drawRect(g.bar[i]);
      }
      // Drops the clip, which would otherwise cut away the legend below the bar.
      p.restore();
    }
    const QFontMetrics fm(font());
    for (int i = 0; i < g.legend.size(); ++i) {
      const QRectF box = g.legend[i];
      const analysis::Segment& s = owner_->segments_[i];
      p.setPen(Qt::NoPen);
      p.setBrush(s.colour);
      p.drawEllipse(QRectF(box.left() + kEntryPad, box.center().y() - kDot / 2.0, kDot, kDot));
      const QString text = fm.elidedText(s.label, Qt::ElideRight, SegmentedBar::kLegendText);
      const qreal textX = box.left() + kEntryPad + kDot + 6;
      p.setPen(QColor(0x20, 0x20, 0x20));
      p.drawText(QRectF(textX, box.top(), fm.horizontalAdvance(text) + 1, box.height()), Qt::AlignVCenter, text);
      p.setPen(QColor(0x70, 0x70, 0x70));
      p.drawText(QRectF(textX + fm.horizontalAdvance(text) + 6, box.top(), box.right() - textX, box.height()),
                 Qt::AlignVCenter, QString::number(s.size));
    }
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    const QString value = owner_->valueAt(event->position().toPoint());
    if (!value.isEmpty()) emit owner_->valueClicked(value);
  }

 private:
  SegmentedBar* owner_;
};

SegmentedBar::SegmentedBar(QWidget* parent) : ReportChart(parent) {
  canvas_ = new SegmentedBarCanvas(this);
  setContent(canvas_);
}

bool SegmentedBar::showsPlaceholder() const { return placeholder_; }

void SegmentedBar::draw(const analysis::Features& features) {
  placeholder_ = features.features_size() == 0;
  segments_ = analysis::asSegments(analysis::limit(features));
  canvas_->update();
}

SegmentGeometry SegmentedBar::geometry(int width) const {
  SegmentGeometry g;
  if (segments_.isEmpty()) return g;
  qint64 total = 0;
  for (const auto& s : segments_) total += std::max(0, s.size);
  const int n = segments_.size();
  // The width left for segments after both sides and the gaps. At width 500 with counts 2, 1 and
  // 1, inner is 500 - 32 - 6 = 462, giving widths 231, 115.5 and 115.5 that end at 484, the right
  // margin. A total of zero splits the width equally instead of dividing by zero.
  const qreal inner = width - 2 * kSide - kGap * (n - 1);
  qreal x = kSide;
  for (const auto& s : segments_) {
    // A tiny share still gets a sliver, so every segment can be seen and clicked.
    const qreal w = total > 0 ? std::max<qreal>(2.0, inner * std::max(0, s.size) / total) : inner / n;
    g.bar.append(QRectF(x, kAbove, w, kThickness));
    x += w + kGap;
  }
  const QFontMetrics fm(font());
  qreal lx = kSide, ly = kAbove + kThickness + kAbove;
  const qreal rowHeight = std::max(fm.height(), kDot) + 2 * kEntryPad;
  for (const auto& s : segments_) {
    const qreal textW = fm.horizontalAdvance(fm.elidedText(s.label, Qt::ElideRight, kLegendText));
    // The same parts that paintEvent places: pad, dot, gap, text, gap, count, pad. Change both
    // together, or clicks no longer match what is drawn.
    const qreal w = kEntryPad + kDot + 6 + textW + 6 + fm.horizontalAdvance(QString::number(s.size)) + kEntryPad;
    // Wraps only when the row already holds an entry, so one too wide for a row does not leave an
    // empty row above it.
    if (lx > kSide && lx + w > width - kSide) {
      lx = kSide;
      ly += rowHeight + kLegendSpacing;
    }
    g.legend.append(QRectF(lx, ly, w, rowHeight));
    lx += w + kLegendSpacing;
  }
  g.content = QRectF(0, 0, width, ly + rowHeight + kAbove);
  return g;
}

QPointF SegmentedBar::offset() const {
  const SegmentGeometry g = geometry(canvas_->width());
  // Content taller than the canvas stays at the top rather than moving above it. One 24-pixel
  // legend row gives a height of 22 + 24 + 6 = 52, so on a 300-pixel canvas the offset is 124.
  return QPointF(0, std::max<qreal>(0, (canvas_->height() - g.content.height()) / 2));
}

QString SegmentedBar::valueAt(const QPoint& pos) const {
  if (placeholder_) return {};
  const SegmentGeometry g = geometry(canvas_->width());
  const QPointF p = QPointF(pos) - offset();
  auto pick = [this](int i) {
    // "other" stands for many values and has no single one to tick.
    const bool other = segments_.size() == analysis::kLimitShown + 1 && i == analysis::kLimitShown;
    return other ? QString() : segments_[i].value;
  };
  // The 10-pixel bar takes clicks 3 pixels above and below it, from y 3 to 19, which still ends
  // before the legend at y 22.
  for (int i = 0; i < g.bar.size(); ++i)
    if (g.bar[i].adjusted(0, -3, 0, 3).contains(p)) return pick(i);
  for (int i = 0; i < g.legend.size(); ++i)
    if (g.legend[i].contains(p)) return pick(i);
  return {};
}

}  // namespace sorrelby::charts
