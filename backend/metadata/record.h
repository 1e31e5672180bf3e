#pragma once
// A record as the store keeps it; GetRecordResponse is its wire form.
#include <cstdint>
#include <string>

#include "metadata/meta.h"
#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby {

struct Record {
  ::sorrelby::v1::RecordType typ = ::sorrelby::v1::RECORD_TYPE_UNSPECIFIED;
  std::string path;
  int64_t size = 0;
  Forest metadata;
};

::sorrelby::v1::GetRecordResponse RecordToProto(const Record& r);
Record RecordFromProto(const ::sorrelby::v1::GetRecordResponse& r);

}  // namespace sorrelby
