/*
 * Reads the bytes in one loop, a field at a time, and writes each straight into the node that is
 * current. A child field opens a new node and narrows the stream to the child's bytes; the end of
 * those bytes closes the node and returns to its parent. Nodes are therefore numbered in pre-order
 * as they are met, which the snapshot relies on. Any failure returns null and drops what was
 * built.
 */
#include "workspace/tree/listing_decoder.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/wire_format_lite.h>
#include <climits>
#include <vector>

namespace sorrelby::workspace {

namespace {

using google::protobuf::internal::WireFormatLite;

// Field numbers of ListRecordsResponse.
constexpr int kId = 1, kTyp = 2, kName = 3, kChildren = 5, kDeleted = 6;

}  // namespace

std::shared_ptr<RecordSnapshot> decodeListing(google::protobuf::io::ZeroCopyInputStream& input, QString* error) {
  google::protobuf::io::CodedInputStream in(&input);
  in.SetTotalBytesLimit(INT_MAX);
  auto s = std::make_shared<RecordSnapshot>();
  // What is needed to go back to the parent: the read limit that held before the child, and the
  // parent's node.
  struct Frame {
    google::protobuf::io::CodedInputStream::Limit limit;
    int parent;
  };
  std::vector<Frame> stack;
  // The root exists before any field is read, so empty input gives a single node with id 0 and no
  // name.
  int current = s->addNode(-1);
  auto bad = [&](const char* what) {
    if (error) *error = QStringLiteral("the record listing is damaged (%1)").arg(QLatin1String(what));
    return nullptr;
  };
  for (;;) {
    const uint32_t tag = in.ReadTag();
    if (tag == 0) {
      // 0 ends a message: the end of the input or of a child's bytes, or an unreadable tag.
      if (!in.ConsumedEntireMessage()) return bad("unreadable field");
      if (stack.empty()) break;
      // The input ended inside a child: one announced with 10 bytes but holding 6 leaves 4 until
      // its limit.
      if (in.BytesUntilLimit() != 0) return bad("cut short");
      // Every node added since this one opened is its descendant, so the present size is the end
      // of its range.
      s->setSubtreeEnd(current, s->size());
      in.PopLimit(stack.back().limit);
      current = stack.back().parent;
      stack.pop_back();
      continue;
    }
    const int field = WireFormatLite::GetTagFieldNumber(tag);
    const auto wire = WireFormatLite::GetTagWireType(tag);
    if ((field == kId || field == kTyp || field == kDeleted) && wire == WireFormatLite::WIRETYPE_VARINT) {
      uint64_t v = 0;
      if (!in.ReadVarint64(&v)) return bad("number");
      // Protobuf sends a negative int32 as a 64-bit varint; the cast keeps the low 32 bits, so -1
      // comes back as -1.
      if (field == kId) s->setId(current, static_cast<int32_t>(v));
      else if (field == kTyp) s->setTyp(current, static_cast<int>(v));
      else s->setDeleted(current, v != 0);
    } else if (field == kName && wire == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
      uint32_t length = 0;
      // Checked before nameBuffer grows the pool; it also keeps the cast to int below in range.
      if (!in.ReadVarint32(&length) || length > static_cast<uint32_t>(in.BytesUntilTotalBytesLimit()))
        return bad("name");
      if (!in.ReadRaw(s->nameBuffer(current, length), static_cast<int>(length))) return bad("name");
    } else if (field == kChildren && wire == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
      uint32_t length = 0;
      if (!in.ReadVarint32(&length)) return bad("child");
      // The frame must save current before addNode replaces it.
      stack.push_back({in.PushLimit(static_cast<int>(length)), current});
      current = s->addNode(current);
    } else if (!WireFormatLite::SkipField(&in, tag)) {
      return bad("unknown field");
    }
  }
  // The root has no frame to close it, so its range is set here, before finish builds the child
  // lists.
  s->setSubtreeEnd(0, s->size());
  s->finish();
  return s;
}

std::shared_ptr<RecordSnapshot> decodeListing(const std::string& bytes, QString* error) {
  google::protobuf::io::ArrayInputStream input(bytes.data(), static_cast<int>(bytes.size()));
  return decodeListing(input, error);
}

}  // namespace sorrelby::workspace
