// Decoding and encoding of the kinds built on field trees: vocabularies, imports and mappings.
#include "definitions/import_definition.h"
#include "definitions/mapping_definition.h"
#include "definitions/preprocess.h"
#include "definitions/toml_decode.h"
#include "definitions/vocab.h"

namespace sorrelby::definitions {

using detail::Q;

// The text pre-pass has to run before parsing. If the result is not valid TOML, the definition
// keeps its defaults, and a bad key costs only its own field.
VocabDefinition VocabDefinition::FromBytes(std::string_view text) {
  VocabDefinition v;
  std::optional<toml::table> doc = tomlkeys::Parse(PreprocessFields(text, 0));
  if (!doc) return v;
  if (auto b = tomlkeys::Bool(*doc, "TopLevel")) v.TopLevel = *b;
  detail::DecodeField(*doc, v.root);
  return v;
}

std::string VocabDefinition::ToBytes() const {
  return std::string("TopLevel = ") + (TopLevel ? "true" : "false") + "\n" +
         detail::EncodeRoot(root);
}

ImportDefinition ImportDefinition::FromBytes(std::string_view text) {
  ImportDefinition d;
  std::optional<toml::table> doc = tomlkeys::Parse(PreprocessFields(text, 0));
  if (!doc) return d;
  if (auto s = tomlkeys::String(*doc, "Type")) d.Type = *s;
  if (auto s = tomlkeys::String(*doc, "Mode")) d.Mode = *s;
  detail::DecodeField(*doc, d.root);
  return d;
}

// The settings are written ahead of the tree, so they stand before its field list.
std::string ImportDefinition::ToBytes() const {
  return "Type = " + Q(Type) + "\nMode = " + Q(Mode) + "\n" + detail::EncodeRoot(root);
}

MappingDefinition MappingDefinition::FromBytes(std::string_view text) {
  MappingDefinition d;
  std::optional<toml::table> doc = tomlkeys::Parse(PreprocessFields(text, 0));
  if (!doc) return d;
  d.Mappings = detail::DecodeFields(tomlkeys::Array(*doc, "Mappings"));
  return d;
}

std::string MappingDefinition::ToBytes() const {
  // Two entries A and B give "Mappings = [", then A and B each on an indented line ending in a
  // comma, then "]". An empty list gives "Mappings = []" on one line.
  std::string out = "Mappings = [";
  for (size_t i = 0; i < Mappings.size(); ++i) {
    out += i > 0 ? ",\n  " : "\n  ";
    out += detail::EncodeField(Mappings[i]);
  }
  out += Mappings.empty() ? "]\n" : ",\n]\n";
  return out;
}

std::vector<std::pair<Field, Field>> MappingDefinition::Pairs() const {
  std::vector<std::pair<Field, Field>> out;
  // Entries 0 and 1 form the first pair, 2 and 3 the second, and an unpaired last one is dropped.
  // Writing i + 1 < size() also avoids the unsigned wraparound that size() - 1 would have on an
  // empty list.
  for (size_t i = 0; i + 1 < Mappings.size(); i += 2) out.emplace_back(Mappings[i], Mappings[i + 1]);
  return out;
}

}  // namespace sorrelby::definitions
