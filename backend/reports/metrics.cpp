/*
 * Builds a visitor that holds a reference to the caller's totals, which must outlive every call of
 * it.
 */
#include "reports/metrics.h"

#include "proto/record_kinds.h"

namespace sorrelby {

WalkFunc GetMetrics(Metrics& m) {
  return [&m](const Record& rec, int32_t, int) -> Error {
    if (FileLike(rec.typ)) {
      ++m.fileCount;
      m.volume += rec.size;
    } else if (DirLike(rec.typ)) {
      ++m.folderCount;
    }
    return {};
  };
}

}  // namespace sorrelby
