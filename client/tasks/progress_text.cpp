/*
 * Turns a job's raw counts into a done fraction, a line of text and a time estimate. TimeLeft
 * remembers, per key, when a job was first sampled and its first and latest known fractions;
 * secondsLeft and secondsRunning only read these. progressLine takes the seconds left and running
 * as arguments, so it keeps no job state of its own.
 */
#include "tasks/progress_text.h"

#include <QLocale>
#include <QStringList>
#include <cmath>

namespace sorrelby::tasks {

namespace pb = ::sorrelby::v1;

// Bytes win over items: 1 of 2 items but 900 of 1000 bytes gives 0.9. A total of zero counts as
// unknown, which also keeps the division off zero.
std::optional<double> fractionDone(const service::JobProgress& p) {
  if (p.bytesTotal && *p.bytesTotal > 0)
    return std::clamp(double(p.bytesDone.value_or(0)) / double(*p.bytesTotal), 0.0, 1.0);
  if (p.itemsTotal && *p.itemsTotal > 0)
    return std::clamp(double(p.itemsDone.value_or(0)) / double(*p.itemsTotal), 0.0, 1.0);
  return std::nullopt;
}

QString grouped(qint64 n) {
  static const QLocale english(QLocale::English, QLocale::UnitedStates);
  return english.toString(n);
}

QString durationText(qint64 seconds) {
  if (seconds < 60) return QStringLiteral("less than a minute");
  // Rounds to the nearest minute: 89 s gives 1 and 90 s gives 2, while 3570 s gives 60 and so
  // reads "about 1 h 0 min".
  const qint64 minutes = (seconds + 30) / 60;
  if (minutes < 60) return QStringLiteral("about %1 min").arg(minutes);
  return QStringLiteral("about %1 h %2 min").arg(minutes / 60).arg(minutes % 60);
}

QString progressLine(pb::JobType type, const service::JobProgress& p, std::optional<qint64> secondsLeft,
                     qint64 secondsRunning) {
  static const QLocale english(QLocale::English, QLocale::UnitedStates);
  QStringList parts;
  if (!p.activity.isEmpty()) parts.append(p.activity);
  if (p.itemsTotal && *p.itemsTotal >= 0) {
    parts.append(QStringLiteral("%1 of %2 items").arg(grouped(p.itemsDone.value_or(0)), grouped(*p.itemsTotal)));
  } else if (p.itemsDone) {
    parts.append(type == pb::JOB_TYPE_ADD_CONTENT ? QStringLiteral("%1 entries read").arg(grouped(*p.itemsDone))
                                                  : QStringLiteral("%1 items").arg(grouped(*p.itemsDone)));
  }
  if (p.bytesTotal && *p.bytesTotal > 0) {
    parts.append(QStringLiteral("%1 of %2").arg(english.formattedDataSize(p.bytesDone.value_or(0), 1,
                                                                         QLocale::DataSizeSIFormat),
                                                english.formattedDataSize(*p.bytesTotal, 1,
                                                                         QLocale::DataSizeSIFormat)));
  }
  if (p.itemsSkipped && *p.itemsSkipped > 0) parts.append(QStringLiteral("%1 skipped").arg(grouped(*p.itemsSkipped)));
  // The running time is a fallback for a job with nothing else to show; 150 s reads "working for 3
  // min".
  if (secondsLeft) parts.append(durationText(*secondsLeft) + QStringLiteral(" left"));
  else if (parts.isEmpty()) parts.append(QStringLiteral("working for %1").arg(
                               secondsRunning < 60 ? QStringLiteral("%1 s").arg(secondsRunning)
                                                   : durationText(secondsRunning).remove(QStringLiteral("about "))));
  return parts.join(QStringLiteral(" · "));
}

void TimeLeft::sample(quint64 key, std::optional<double> fraction, qint64 nowMs) {
  auto it = samples_.find(key);
  if (it == samples_.end()) it = samples_.insert(key, Samples{nowMs, std::nullopt, 0, 0});
  if (!fraction) return;
  // The rate is measured from the first known fraction, not from the first sample, so a long wait
  // for totals does not slow it.
  if (!it->firstFraction) {
    it->firstFraction = *fraction;
    it->firstFractionMs = nowMs;
  }
  it->lastFraction = *fraction;
}

std::optional<qint64> TimeLeft::secondsLeft(quint64 key, qint64 nowMs) const {
  auto it = samples_.find(key);
  if (it == samples_.end() || !it->firstFraction) return std::nullopt;
  const double moved = it->lastFraction - *it->firstFraction;
  // Measured to now, not to the last sample, so the estimate of a stalled job grows.
  const qint64 elapsed = nowMs - it->firstFractionMs;
  // Without 3 seconds of data and some movement there is no estimate, which also keeps the rate
  // below above zero. From 0.2 to 0.5 in 30000 ms is 0.00001 per ms, so the other 0.5 takes 50 s.
  if (elapsed < 3000 || moved <= 0) return std::nullopt;
  const double rate = moved / double(elapsed);  // fraction per ms
  return std::llround((1.0 - it->lastFraction) / rate / 1000.0);
}

qint64 TimeLeft::secondsRunning(quint64 key, qint64 nowMs) const {
  auto it = samples_.find(key);
  return it == samples_.end() ? 0 : (nowMs - it->firstMs) / 1000;
}

}  // namespace sorrelby::tasks
