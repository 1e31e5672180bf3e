#pragma once
// The last step of each file of a commit: the complete temporary file is flushed to disk and
// then renamed over its target, so that after a power cut a target holds its old contents or
// the whole new file.
//
// Files are flushed in batches, with one syncfs per file system a batch touches: on common
// disks every fsync costs a flush of the disk's cache (about 8 ms here, 17 s for 2,000 small
// files), while one syncfs makes a whole batch durable for about the cost of one. A helper
// thread flushes and renames a batch while the commit copies the next one; renames happen
// one by one in the order the files were queued, so that of two files with the same target
// the later one is what stays. Finish flushes once more so that the renames and the folders
// the commit made survive a power cut too.
//
// One queue per commit, used from the commit's thread only. The helper thread keeps the
// queue's state alive on its own: Abort returns at once even while a flush still waits on the
// disk, and removes every file that has not been renamed yet.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "commit/copy_file.h"
#include "common/error.h"
#include "common/job_progress.h"

namespace sorrelby::jobs {

class RenameQueue {
 public:
  // Each renamed file adds one item to `progress`, which must outlive the queue's use. A
  // batch is flushed once it holds `batchFiles` files or `batchBytes` bytes.
  explicit RenameQueue(JobProgress& progress, size_t batchFiles = 512,
                       int64_t batchBytes = int64_t{128} << 20);
  ~RenameQueue();  // aborts what was neither finished nor renamed
  RenameQueue(const RenameQueue&) = delete;
  RenameQueue& operator=(const RenameQueue&) = delete;

  // Queues a complete file; waits while the batch before is still being flushed. Returns the
  // error of an earlier file, if one failed: the file is then discarded and the queue takes
  // nothing more.
  Error Push(PartialFile file);
  // Flushes and renames what is queued, then flushes the file systems the files went to and
  // the one holding `location` (where the commit made its folders). Returns the first error.
  Error Finish(const std::string& location);
  // Removes every queued file that is not renamed yet, without waiting.
  void Abort();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace sorrelby::jobs
