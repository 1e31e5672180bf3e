#pragma once
// Opening files inside a bag without following links. Every element of the path is opened
// relative to the one before it, starting at a descriptor of the bag folder, with O_NOFOLLOW:
// a symbolic link anywhere on the way is refused, and a file that is swapped for a link after
// the bag was listed is never read. What was opened is checked with fstat on that descriptor
// and read through it, so the bytes hashed are those of the file checked.
#include <string>

#include "common/error.h"
#include "store/read_closer.h"

namespace sorrelby::jobs {

// Refusals read "a symbolic link; not followed" and "not a regular file".
inline constexpr const char* kLinkNotFollowed = "a symbolic link; not followed";

// Opens the regular file `rel` ("data/sub/a.txt", relative, no "." or ".." elements) below
// the folder open as `bagFd`. Never blocks on a named pipe.
Result<ReadCloserPtr> OpenInBag(int bagFd, const std::string& rel);

}  // namespace sorrelby::jobs
