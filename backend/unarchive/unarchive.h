#pragma once
// The JOB_TYPE_UNARCHIVE job: opens archives and disk images among the scope's records and adds
// their entries below them in the input graph, without extracting anything yet.
#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/job_progress.h"
#include "store/read_closer.h"
#include "store/store.h"

namespace sorrelby::jobs {

// "not an archive format": marks a file that is not an archive; never a job's status.
Error notArchive();
bool isNotArchive(const Error& e);

// Recognises an archive from the first bytes of `in` with the one list of archive formats
// (store/archive_fs_reader.h); closes the stream. No error for an archive, notArchive() for
// anything else (empty files, mtree manifests, files that start with a zero block), or the
// error met reading the stream, or damage of compressed bytes. `path` labels errors.
Error unpackArchive(const std::string& path, ReadCloserPtr in);

// For each FILE or ARCHIVE_FILE record in `ids`, in order: when it is an archive, lists it in
// one pass, adds its entries below it, merges their report counts and switches its kind (FILE
// to ARCHIVE, ARCHIVE_FILE to ARCHIVE_ARCHIVE). An archive inside an archive is read from the
// extracted copy of its entry. Other records and non-archives are passed over. The first
// error ends the job; when damage stops the listing of an archive, the entries read before it
// are kept (and the kind switched) and the error names where reading stopped. Progress counts
// records and the bytes of the files looked at; cancelling stops before the next record.
// A file that is no archive may be a disk image (recognised by content): it is opened the same
// way (diskimage/image_contents.h). One the library cannot read before listing anything stays
// as it is and the job goes on; the summary counts such images and gives the first one's reason.
Error Unarchive(Store& store, const std::vector<int32_t>& ids);
Error Unarchive(Store& store, const std::vector<int32_t>& ids, JobProgress& progress);

}  // namespace sorrelby::jobs
