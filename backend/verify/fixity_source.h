#pragma once
// Opens a record's bytes as they are now, for the fixity re-check.
//
// Plain files and archives are opened on disk. An archive entry is extracted again from its
// archive (and an archive inside an archive from its own archive, at any depth) instead of
// being read from the copy the cache kept from an earlier read: that copy would still hold
// the old bytes after the archive changed. Virtual files are read from their producer.
//
// Thread-safe: extraction goes to an unnamed temporary file in the cache folder that
// vanishes when the reader is closed; nothing in the store changes.
#include <cstdint>
#include <string>

#include "store/read_closer.h"
#include "store/store.h"

namespace sorrelby::jobs {

struct FreshRead {
  enum class State { Open, Missing, Unreadable };
  State state = State::Unreadable;
  ReadCloserPtr reader;  // when Open
  std::string reason;    // when Unreadable: what went wrong, naming the file or entry
};

FreshRead OpenFresh(Store& store, int32_t id);

}  // namespace sorrelby::jobs
