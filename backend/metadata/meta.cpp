/*
 * Converts metadata trees and records between their structs and their protobuf messages. The Meta
 * and Forest functions call each other, so call depth grows with the nesting of the tree. Outgoing
 * texts pass through WireText, while incoming namespaces and names are interned and values are
 * taken as received.
 */
#include "metadata/meta.h"

#include "common/utf8.h"
#include "metadata/record.h"

namespace sorrelby {

void MetaToProto(const Meta& m, v1::Metadata* out) {
  // Without a field the message's field stays unset, which is how has_field() gives the flag back
  // in MetaFromProto.
  if (m.hasField) {
    auto* f = out->mutable_field();
    f->set_namespace_(WireText(m.Namespace()));
    f->set_name(WireText(m.Name()));
    f->set_value(WireText(m.value));
  }
  ForestToProto(m.children, out->mutable_children());
}

Meta MetaFromProto(const v1::Metadata& m) {
  Meta out;
  out.hasField = m.has_field();
  if (out.hasField) {
    out.ns = Intern(m.field().namespace_());
    out.name = Intern(m.field().name());
    out.value = m.field().value();
  }
  out.children = ForestFromProto(m.children());
  return out;
}

void ForestToProto(const Forest& f, google::protobuf::RepeatedPtrField<v1::Metadata>* out) {
  // The sum counts elements already in out, because this appends and does not clear.
  out->Reserve(out->size() + static_cast<int>(f.size()));
  for (const Meta& m : f) MetaToProto(m, out->Add());
}

Forest ForestFromProto(const google::protobuf::RepeatedPtrField<v1::Metadata>& in) {
  Forest out;
  out.reserve(in.size());
  for (const auto& m : in) out.push_back(MetaFromProto(m));
  return out;
}

v1::Field FieldOf(const Meta& m) {
  v1::Field f;
  if (!m.hasField) return f;
  f.set_namespace_(WireText(m.Namespace()));
  f.set_name(WireText(m.Name()));
  f.set_value(WireText(m.value));
  return f;
}

// hasField keeps its default of true, so a fieldless node sent through FieldOf comes back as one
// with an empty field.
Meta MetaFromField(const v1::Field& f) {
  Meta m;
  m.ns = Intern(f.namespace_());
  m.name = Intern(f.name());
  m.value = f.value();
  return m;
}

v1::GetRecordResponse RecordToProto(const Record& r) {
  v1::GetRecordResponse out;
  out.set_typ(r.typ);
  out.set_path(WireText(r.path));
  out.set_size(r.size);
  ForestToProto(r.metadata, out.mutable_metadata());
  return out;
}

Record RecordFromProto(const v1::GetRecordResponse& r) {
  Record out;
  out.typ = r.typ();
  out.path = r.path();
  out.size = r.size();
  out.metadata = ForestFromProto(r.metadata());
  return out;
}

}  // namespace sorrelby
