#pragma once
// How a running job's progress reads on screen: the fraction done (bytes where the job reports
// them, items otherwise), one line of text ("Reading a.tif · 250 of 1,000 items · 1.0 MB of
// 4.2 MB · about 3 min left"), and the time-left estimate behind it.
#include <QHash>
#include <QString>
#include <optional>

#include "service/job_list.h"
#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby::tasks {

// 0..1, or none while the job has not said how much there is to do.
std::optional<double> fractionDone(const service::JobProgress& progress);

// "1,234" (grouped digits, whatever the locale).
QString grouped(qint64 n);
// "less than a minute", "about 3 min", "about 2 h 5 min".
QString durationText(qint64 seconds);

// The progress line of a running job of `type`; `secondsLeft` when an estimate exists,
// `secondsRunning` for jobs that report no counts (so a long wait still says something).
QString progressLine(::sorrelby::v1::JobType type, const service::JobProgress& progress,
                     std::optional<qint64> secondsLeft, qint64 secondsRunning);

// Estimates time left from the rate seen since a job was first sampled. Keyed by the client's
// job key; times in milliseconds of any monotonic clock.
class TimeLeft {
 public:
  void sample(quint64 key, std::optional<double> fraction, qint64 nowMs);
  // None until the job has run a few seconds and moved.
  std::optional<qint64> secondsLeft(quint64 key, qint64 nowMs) const;
  qint64 secondsRunning(quint64 key, qint64 nowMs) const;
  void forget(quint64 key) { samples_.remove(key); }

 private:
  struct Samples {
    qint64 firstMs = 0;
    std::optional<double> firstFraction;
    qint64 firstFractionMs = 0;
    double lastFraction = 0;
  };
  QHash<quint64, Samples> samples_;
};

}  // namespace sorrelby::tasks
