#pragma once
// A record as the store keeps it; GetRecordResponse is its wire form.
#include <cstdint>
#include <functional>
#include <string>

#include "common/error.h"
#include "metadata/meta.h"
#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby {

struct Record {
  ::sorrelby::v1::RecordType typ = ::sorrelby::v1::RECORD_TYPE_UNSPECIFIED;
  // Added with system files left out: archives among such records leave out the system files
  // inside them too when unpacked. Fits in the padding after `typ`; not on the wire.
  bool skipSystemFiles = false;
  std::string path;
  int64_t size = 0;
  Forest metadata;
};

// The wire form: texts that are not UTF-8 (paths and names from disk) are shown with U+FFFD.
::sorrelby::v1::GetRecordResponse RecordToProto(const Record& r);
Record RecordFromProto(const ::sorrelby::v1::GetRecordResponse& r);

// Visitor of a walk: returning Error::SkipDir() skips the record's descendants,
// any other error ends the walk.
using WalkFunc = std::function<Error(const Record& rec, int32_t id, int depth)>;

}  // namespace sorrelby
