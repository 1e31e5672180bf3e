// Stand-in until the definition library lands.
#include "definitions/library.h"

namespace sorrelby::definitions {

// Scans nothing and succeeds, so a start goes through with no definitions.
Error Setup(const std::string&) { return {}; }
std::vector<std::string> ListDefinitions(bool, v1::DefinitionType) { return {}; }
v1::GetDefinitionResponse GetDefinition(v1::DefinitionType, const std::string&) { return {}; }
// Fails with a message, so the caller does not take the request for stored.
Error PutDefinition(const v1::PutDefinitionRequest&, Store&) {
  return Error("definitions are not available yet");
}
Error Activate(v1::DefinitionType, const std::string& label, Store&) {
  return Error("definition " + label + " not found");
}
// Activate fails for every label, so there is nothing to undo here.
Error Deactivate(v1::DefinitionType, const std::string&, Store&) { return {}; }

}  // namespace sorrelby::definitions
