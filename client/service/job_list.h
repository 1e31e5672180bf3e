#pragma once
// The jobs this client started, newest first, as the workspace service follows them. Only the
// service writes the list; pages derive what they show from it (the Tasks page, the badge,
// the busy lines over the trees).
#include <QList>
#include <QString>
#include <optional>

#include "sorrelby/v1/sorrelby.pb.h"
#include "state/state_cell.h"

namespace sorrelby::service {

// How far a running job has come, from its last GetStatus answer; absent fields are unknown.
struct JobProgress {
  std::optional<qint64> itemsDone, itemsTotal, bytesDone, bytesTotal, itemsSkipped;
  QString activity;
  QString summary;
  bool operator==(const JobProgress&) const = default;
};

struct JobOutcome {
  bool done = false;
  QString message;
  bool callFailed = false;  // the server could not be asked (gone): message holds the call's error
  QString summary;          // the server's one-line result of a done job ("2 entries added")
  QString detail;           // with callFailed: the failed call's own text
  bool operator==(const JobOutcome&) const = default;
};

struct JobEntry {
  quint64 key = 0;  // the client's own number for the entry, unique for the run
  int index = -1;   // the server's job index; -1 until the server accepted the job
  ::sorrelby::v1::JobType type = ::sorrelby::v1::JOB_TYPE_UNSPECIFIED;
  bool listed = false;  // shown on the Tasks page (input-side and checklist jobs)
  QString payload;      // the job's payload, when it sent one (an import's name, a bag's path)
  JobProgress progress;
  std::optional<JobOutcome> outcome;  // none while the job is pending or runs
  bool operator==(const JobEntry&) const = default;
  bool running() const { return !outcome.has_value(); }
};

using JobListCell = state::StateCell<QList<JobEntry>>;

JobProgress progressOf(const ::sorrelby::v1::GetStatusResponse& status);

}  // namespace sorrelby::service
