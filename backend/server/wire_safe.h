#pragma once
// Replies must decode on the client: proto3 text fields carry only valid UTF-8, and a client
// rejects a whole reply over one bad byte. Texts from disk (file names, paths, error messages
// naming them) need not be UTF-8, so handlers pass their replies through MakeWireSafe, which
// shows each byte outside UTF-8 as U+FFFD (common/utf8.h) in every text field at any depth.
//
// ListRecords replies are built wire-safe by the store itself, node by node, because they can
// hold a million nodes and a second pass over them would cost a noticeable part of a listing.
#include <google/protobuf/message.h>

namespace sorrelby::server {

void MakeWireSafe(google::protobuf::Message& msg);

}  // namespace sorrelby::server
