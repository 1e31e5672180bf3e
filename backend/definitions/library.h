#pragma once
// The definition library as the request handlers use it.
#include <string>
#include <vector>

#include "common/error.h"
#include "sorrelby/v1/sorrelby.pb.h"
#include "store/store.h"

namespace sorrelby::definitions {

// Prepares the library over the data directory found by the configuration.
Error Setup(const std::string& dataDir);
// Labels of a kind: the active ones (configuration order) or every available one.
std::vector<std::string> ListDefinitions(bool active, v1::DefinitionType kind);
// A table or checklist definition as the wire shows it; empty for anything else.
v1::GetDefinitionResponse GetDefinition(v1::DefinitionType kind, const std::string& label);
// Builds a table definition from the request, writes it and activates it.
Error PutDefinition(const v1::PutDefinitionRequest& req, Store& store);
Error Activate(v1::DefinitionType kind, const std::string& label, Store& store);
Error Deactivate(v1::DefinitionType kind, const std::string& label, Store& store);

}  // namespace sorrelby::definitions
