#pragma once
// Validation of a BagIt bag on disk (RFC 8493), as the JOB_TYPE_BAG_VALIDATE job.
//
// Checks "bagit.txt"; every payload manifest and tag manifest, for every algorithm the bag
// declares that the checksum list of hasher.h offers (md5, sha1, sha256, sha512 and the two
// BLAKE2b sizes); completeness both ways (a listed file that is missing, a payload file that
// a payload manifest does not list); Payload-Oxum; and "fetch.txt", whose entries are
// reported as not supported. Every problem found is reported, not only the first.
//
// Manifest paths are percent-decoded (%0A, %0D, %25) and never followed outside the bag:
// an absolute path or one whose ".." leaves the bag is a problem. No symbolic link inside the
// bag is followed, tag files included, and only regular files are read (see bag_open.h); a
// tag file that cannot be read is a problem. Each file is opened once and read once for all
// the algorithms that list it, on worker threads. Nothing is written anywhere.
#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/job_progress.h"

namespace sorrelby::jobs {

struct BagVerdict {
  std::vector<std::string> problems;  // empty for a valid bag
  std::vector<std::string> notes;     // what was not checked, and why
  int64_t payloadFiles = 0;
  int64_t payloadBytes = 0;
  std::vector<std::string> manifests;  // the manifests checked, in name order
};

// The verdict on the bag at `path`. Fails (without a verdict) when `path` is not a bag (no
// "bagit.txt"), and with CancelledError() when cancelled between two files.
Result<BagVerdict> ValidateBag(const std::string& path, JobProgress& progress);

// The job: nothing for a valid bag (a summary goes to `progress`), otherwise one line,
// "N problems: first; second; ...", naming at most the first 100.
Error BagValidate(const std::string& path, JobProgress& progress);

}  // namespace sorrelby::jobs
