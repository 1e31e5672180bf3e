/*
 * Copies a status answer into a JobProgress; a counter the server left out stays unset, so it
 * cannot be taken for zero, and a missing text stays empty.
 */
#include "service/job_list.h"

namespace sorrelby::service {

JobProgress progressOf(const ::sorrelby::v1::GetStatusResponse& s) {
  JobProgress p;
  if (s.has_items_done()) p.itemsDone = s.items_done();
  if (s.has_items_total()) p.itemsTotal = s.items_total();
  if (s.has_bytes_done()) p.bytesDone = s.bytes_done();
  if (s.has_bytes_total()) p.bytesTotal = s.bytes_total();
  if (s.has_items_skipped()) p.itemsSkipped = s.items_skipped();
  if (s.has_activity()) p.activity = QString::fromStdString(s.activity());
  if (s.has_summary()) p.summary = QString::fromStdString(s.summary());
  return p;
}

}  // namespace sorrelby::service
