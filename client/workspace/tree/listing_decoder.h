#pragma once
// Reads a ListRecordsResponse straight from its wire bytes into a RecordSnapshot, without
// making a message object per record: a listing of a million records then costs its bytes on
// the wire plus the snapshot. Nesting is followed with an explicit stack, so a deep tree is no
// danger. Runs on any thread.
#include <QString>
#include <memory>
#include <string>

#include "workspace/tree/record_snapshot.h"

namespace google::protobuf::io {
class ZeroCopyInputStream;
}

namespace sorrelby::workspace {

// Null with `error` set when the bytes are not a well-formed listing.
std::shared_ptr<RecordSnapshot> decodeListing(google::protobuf::io::ZeroCopyInputStream& input, QString* error);
std::shared_ptr<RecordSnapshot> decodeListing(const std::string& bytes, QString* error);

}  // namespace sorrelby::workspace
