#pragma once
// The JOB_TYPE_UNARCHIVE job: opens archives among the scope's records and adds their entries
// below them in the input graph, without extracting anything yet.
#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"
#include "store/read_closer.h"
#include "store/store.h"

namespace sorrelby::jobs {

// "not an archive format": marks a file that is not an archive; never a job's status.
Error notArchive();
bool isNotArchive(const Error& e);

// Recognises an archive from the first bytes of `in` (zip, tar, 7z, rar, cpio, ISO 9660, xar,
// cab, lha, ar, each plain or compressed); closes the stream. No error for an archive,
// notArchive() for anything else (including empty files and mtree manifests, which only name
// files elsewhere), or the error met reading the stream. `path` labels errors.
Error unpackArchive(const std::string& path, ReadCloserPtr in);

// For each FILE or ARCHIVE_FILE record in `ids`, in order: when it is an archive, adds its
// entries below it, merges their report counts and switches its kind (FILE to ARCHIVE,
// ARCHIVE_FILE to ARCHIVE_ARCHIVE). An archive inside an archive is read from the extracted
// copy of its entry. Other records and non-archives are passed over; the first error ends it.
Error Unarchive(Store& store, const std::vector<int32_t>& ids);

}  // namespace sorrelby::jobs
