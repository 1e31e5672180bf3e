#pragma once
// Reads a whole workspace file into an image for MemStore::Replace, checking everything
// (format, version, every blob, every id, the shape of both trees) before anything is used.
#include <string>

#include "common/error.h"
#include "common/job_progress.h"
#include "memstore/memstore.h"
#include "workspacefile/writer.h"

namespace sorrelby::wsfile {

// What one source file looked like when the record was written.
struct SourceInfo {
  int32_t id = 0;
  int64_t size = 0, mtime = 0, dev = 0, ino = 0;
};

struct ReadOutcome {
  MemStore::Image image;
  std::vector<SourceInfo> sources;
  // Primed with what the file holds, for writing changes into it later.
  Writer writer;
};

Result<ReadOutcome> ReadFile(const std::string& path, JobProgress& progress);

}  // namespace sorrelby::wsfile
