#pragma once
// The configuration file "sorrelby.toml": a table Definitions with one list of active labels
// per definition kind.
#include <string>
#include <string_view>
#include <vector>

#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby::config {

struct Definitions {
  std::vector<std::string> Vocab;
  std::vector<std::string> Output;
  std::vector<std::string> Import;
  std::vector<std::string> Table;
  std::vector<std::string> Checklist;
  std::vector<std::string> Mapping;
};

struct Config {
  Definitions definitions;

  // The list of a kind (VOCAB to MAPPING); null for any other kind.
  std::vector<std::string>* List(::sorrelby::v1::DefinitionType kind);
  const std::vector<std::string>* List(::sorrelby::v1::DefinitionType kind) const;
};

// Keys are matched without regard to case; unknown keys are ignored, a missing or mistyped
// list is empty, and a document that is not TOML gives the empty configuration.
Config ConfigFromBytes(std::string_view text);
std::string ConfigToBytes(const Config& c);

}  // namespace sorrelby::config
