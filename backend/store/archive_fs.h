#pragma once
// An archive read through libarchive as a small file system: its entries listed as a folder
// tree and walked like a folder on disk, and one entry's bytes copied out. Which bytes are an
// archive and how they are read is decided in one place (archive_fs_reader.h).
//
// Entry names are normalised once, here, for listing and for extraction alike: "/" separated,
// without empty, "." or ".." elements, so "./a/b", "/a/b" and "../a/b" all read as "a/b".
// Names are only ever used as record paths and lookup keys; nothing is written under them.
// When several entries share a name, the last one counts (as when a tar is extracted). A hard
// link stands for the data of its target (archive_fs_index.h).
#include <functional>
#include <string>

#include "common/error.h"
#include "common/job_progress.h"
#include "common/utf8.h"
#include "metadata/fileinfo.h"
#include "store/read_closer.h"

namespace sorrelby {

// Called per entry with its path (".", then names like "docs" and "docs/a.txt"), its
// information, and the error met when reading it (when there is one, `info` may be null).
// Returning an error stops the walk with that error.
using EntryVisitor =
    std::function<Error(const std::string& p, const FileInformation* info, const Error& err)>;

// The normalised form of a raw entry name; empty for names that address no entry ("./").
// Bytes that are not UTF-8 become U+FFFD, so that every name can travel on the wire.
std::string NormaliseEntryName(std::string_view raw);

// Lists the archive read from `src` in one pass (the format is recognised from its leading
// bytes; `name` only labels errors) and walks it from "." depth-first, a folder before its
// contents, the entries of each folder in byte order of their names. Folders implied by entry
// names are walked too, without a modification time. Bytes that are not an archive give
// NotAnArchive() and visit nothing. When damage stops the pass, the entries read before it
// are walked all the same and the damage is returned afterwards, naming where reading
// stopped. `progress`, when given, counts the archive bytes read; cancelling it stops the
// pass before anything is visited.
Error WalkArchive(ReadCloser& src, const std::string& name, const EntryVisitor& fn,
                  JobProgress* progress = nullptr);

// Copies the bytes of the file entry named `entry` (normalised form) of the archive in `src`
// (taken over) into `outFd`, which must be an empty file open for writing, within the limits
// of archive_fs_limits.h. Fails when there is no such entry. The bytes written are taken from
// the cache budget (CacheBudget) and returned; the caller gives them back when it removes the
// copy. On failure nothing stays taken.
Result<int64_t> ExtractEntry(ReadCloserPtr src, const std::string& name, const std::string& entry,
                             int outFd);

}  // namespace sorrelby
