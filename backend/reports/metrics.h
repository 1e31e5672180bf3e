#pragma once
// Totals of one graph for the analysis digest: files, folders and their volume.
#include <cstdint>

#include "metadata/record.h"

namespace sorrelby {

struct Metrics {
  int32_t fileCount = 0;    // file-like records
  int32_t folderCount = 0;  // folder-like records
  int64_t volume = 0;       // sum of the file-like records' sizes
};

// A walk visitor that adds each visited record to `m`; it never fails.
WalkFunc GetMetrics(Metrics& m);

}  // namespace sorrelby
