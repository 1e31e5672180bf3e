#pragma once
// File information: the modification time and the four file times that every record added
// from disk carries, and the same fields without values for the schema record.
//
// Field names follow the desktop system the workspace format comes from ("sorrelby_windows" /
// "file_information_basic"); on Linux the times come from statx:
//   CreationTime   birth time (stx_btime); where the file system keeps none, the status
//                  change time, the latest instant the file can have been created at
//   LastAccessTime stx_atime
//   LastWriteTime  stx_mtime
//   ChangeTime     stx_ctime
// Times are written as RFC 3339 to the second in local time ("Z" when the offset is zero).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "metadata/meta.h"

namespace sorrelby {

inline constexpr std::string_view SorrelbyWindowsNamespace = "sorrelby_windows";

// What the walk and the file information need to know of one file or folder. Times are
// seconds since 1970-01-01 UTC.
struct FileInformation {
  bool isDir = false;
  // A symbolic link that is not read through: it points to a folder, to anything but a plain
  // file, or nowhere. The other fields then describe the link itself.
  bool unfollowedLink = false;
  int64_t size = 0;
  // False for entries whose time is unknown (folders implied by archive entry names).
  bool hasModTime = false;
  int64_t modTime = 0;
  // The four file times, known for files on disk.
  bool hasTimes = false;
  int64_t creationTime = 0;
  int64_t accessTime = 0;
  int64_t writeTime = 0;
  int64_t changeTime = 0;
};

// One statx call. `follow` resolves a final symbolic link. Without `follow`, a link to a plain
// file is still read through (a second statx) and any other link comes back with
// `unfollowedLink`. The error names the path.
Result<FileInformation> StatPath(const std::string& path, bool follow);
// The same relative to an open folder (`dirfd`), as the walk uses it.
Result<FileInformation> StatAt(int dirfd, const char* name, const std::string& pathForErrors,
                               bool follow);

// RFC 3339 to the second in local time, e.g. 2024-03-05T14:02:11+01:00.
std::string FormatFileTime(int64_t t);
// The same written over `out`.
void FormatFileTime(int64_t t, std::string& out);
// "YYYY-MM" of the time in local time.
std::string YearMonth(int64_t t);
// "YYYY-MM" of an RFC 3339 date and time, as written in the text (its own offset); nothing
// when the text is not one.
std::optional<std::string> Rfc3339YearMonth(std::string_view text);
// The instant of an RFC 3339 date and time (as FormatFileTime writes them), in seconds since
// 1970-01-01 UTC, fractions dropped; nothing when the text is not one.
std::optional<int64_t> Rfc3339Seconds(std::string_view text);

// "sorrelby" / "FileModifiedTime" with the modification time; nothing when it is unknown.
std::optional<Meta> BaseFileInfo(const FileInformation& info);
// BaseFileInfo's node followed by "sorrelby_windows" / "file_information_basic" with
// "CreationTime", "LastAccessTime", "LastWriteTime", "ChangeTime". When `info` lacks the four
// times they are read from `path`; a failure is logged and gives no nodes.
Forest FileInfo(const std::string& path, const FileInformation& info);
// FileInfo's nodes written over `out` from index `at` on, reusing the room of the nodes already
// there; `out` ends after them. Records are built by the hundred thousand this way.
void PutFileInfo(const std::string& path, const FileInformation& info, Forest& out, size_t at);

// The same fields without values, for the schema record.
Meta BaseFileInfoSchema();
Meta FileInfoSchema();

}  // namespace sorrelby
