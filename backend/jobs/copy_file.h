#pragma once
// File copies for the commit: the kernel copies the bytes (reflink where the file system
// shares extents, else copy_file_range, else read/write), and an existing target is replaced
// without ever writing into the file it names or through a symbolic link at its place.
#include <string>

#include "common/error.h"
#include "store/read_closer.h"

namespace sorrelby::jobs {

// Copies the file at `src` to `dst`, replacing what is at `dst`. The modification time
// is carried over. Fails with "error executing copy from %s to %s, got %s" (the system's error
// text), also when `dst` is the same file as `src`; a path holding a NUL character fails with
// "error creating destination name %s, got %s" / "error creating source name %s, got %s".
Error Copy(const std::string& dst, const std::string& src);

// Writes a stream to `dst`, replacing what is there as Copy does. Errors carry the system's
// or the stream's text unchanged.
Error WriteStream(const std::string& dst, ReadCloser& in);

}  // namespace sorrelby::jobs
