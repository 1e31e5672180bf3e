#pragma once
// A record's metadata is an ordered forest of nodes, each holding one field
// (namespace, name, value) and its children.
#include <string>
#include <string_view>
#include <vector>

#include "metadata/symbols.h"
#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby {

struct Meta {
  Sym ns = 0;
  Sym name = 0;
  // False for a node that carries no field at all (kept distinct so copies stay faithful).
  bool hasField = true;
  std::string value;
  std::vector<Meta> children;

  Meta() = default;
  Meta(std::string_view ns_, std::string_view name_, std::string value_ = {},
       std::vector<Meta> children_ = {})
      : ns(Intern(ns_)), name(Intern(name_)), value(std::move(value_)),
        children(std::move(children_)) {}

  std::string_view Namespace() const { return SymText(ns); }
  std::string_view Name() const { return SymText(name); }
  bool SameKey(const Meta& o) const { return ns == o.ns && name == o.name; }
};

using Forest = std::vector<Meta>;

// The wire forms below (…ToProto, FieldOf) show bytes that are not UTF-8 as U+FFFD: names
// from disk are kept as they are in the store, and the wire carries only UTF-8.
void MetaToProto(const Meta& m, ::sorrelby::v1::Metadata* out);
Meta MetaFromProto(const ::sorrelby::v1::Metadata& m);
void ForestToProto(const Forest& f,
                   google::protobuf::RepeatedPtrField<::sorrelby::v1::Metadata>* out);
Forest ForestFromProto(const google::protobuf::RepeatedPtrField<::sorrelby::v1::Metadata>& in);

// The node's own field as a wire Field (empty texts for a node without a field).
::sorrelby::v1::Field FieldOf(const Meta& m);
// A childless node from a wire Field.
Meta MetaFromField(const ::sorrelby::v1::Field& f);

}  // namespace sorrelby
