#pragma once
// Walking a folder tree on disk for an add.
//
// WalkDisk visits `root` depth-first: a folder before its contents, each folder's entries in
// byte order of their names, paths being `root` joined with the names below it. One statx per
// entry (two for a symbolic link). Links below the root are never followed into folders: a link
// to a plain file is given as that file, any other link with `unfollowedLink` set. A folder that
// cannot be read is passed to `fn` again with the error, and whatever `fn` answers then (an
// error or SkipDir) ends the walk. An entry that cannot be stat'ed is passed with its error and
// no information; the walk goes on when `fn` answers SkipDir or nothing.
// The visitor's SkipDir skips a folder's contents; any other error ends the walk and is returned.
//
// Reading folders and stat'ing their entries runs on a thread of its own, ahead of the visitor
// (up to a bounded number of entries), so that the two overlap; the visitor runs on the
// caller's thread and sees exactly what a walk on one thread would show. A folder the visitor
// skips may have been read ahead; what was read below it is dropped unseen.
#include <string>

#include "common/error.h"
#include "store/archive_fs.h"

namespace sorrelby {

Error WalkDisk(const std::string& root, const EntryVisitor& fn);

}  // namespace sorrelby
