/*
 * Turns the nested Field trees of definition files into TOML text and back. DecodeField and
 * DecodeFields call each other to walk down the tree, and EncodeRoot writes the top level as lines
 * of its own, with EncodeField nesting everything below as inline tables.
 */
#include "definitions/toml_decode.h"

namespace sorrelby::definitions::detail {

void DecodeField(const toml::table& t, Field& f) {
  if (auto s = tomlkeys::String(t, "Namespace")) f.Namespace = *s;
  if (auto s = tomlkeys::String(t, "Name")) f.Name = *s;
  if (auto s = tomlkeys::String(t, "Value")) f.Value = *s;
  // Without a Fields list the pointer is null and DecodeFields returns an empty list, which ends
  // the recursion at a leaf.
  f.Fields = DecodeFields(tomlkeys::Array(t, "Fields"));
}

std::vector<Field> DecodeFields(const toml::array* list) {
  std::vector<Field> out;
  if (list == nullptr) return out;
  for (const toml::node& n : *list) {
    if (const toml::table* t = n.as_table()) {
      Field f;
      DecodeField(*t, f);
      out.push_back(std::move(f));
    }
  }
  return out;
}

std::string EncodeField(const Field& f) {
  std::string out = "{ Namespace = " + Q(f.Namespace) + ", Name = " + Q(f.Name) +
                    ", Value = " + Q(f.Value);
  if (!f.Fields.empty()) {
    out += ", Fields = [";
    for (size_t i = 0; i < f.Fields.size(); ++i) {
      if (i > 0) out += ", ";
      out += EncodeField(f.Fields[i]);
    }
    out += "]";
  }
  out += " }";
  return out;
}

std::string EncodeRoot(const Field& root) {
  std::string out = "Namespace = " + Q(root.Namespace) + "\nName = " + Q(root.Name) +
                    "\nValue = " + Q(root.Value) + "\nFields = [";
  for (size_t i = 0; i < root.Fields.size(); ++i) {
    out += i > 0 ? ",\n  " : "\n  ";
    out += EncodeField(root.Fields[i]);
  }
  // One child gives "Fields = [", an indented line ending in a comma, then "]"; none gives "Fields
  // = []".
  out += root.Fields.empty() ? "]\n" : ",\n]\n";
  return out;
}

}  // namespace sorrelby::definitions::detail
