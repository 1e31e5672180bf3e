#pragma once
// Definition kinds, their folders, and which labels may name a definition file.
#include <string>
#include <string_view>

#include "common/error.h"
#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby::definitions {

// The six kinds in the order they are set up.
inline constexpr v1::DefinitionType kKinds[] = {
    v1::DEFINITION_TYPE_VOCAB,  v1::DEFINITION_TYPE_OUTPUT,    v1::DEFINITION_TYPE_IMPORT,
    v1::DEFINITION_TYPE_TABLE,  v1::DEFINITION_TYPE_CHECKLIST, v1::DEFINITION_TYPE_MAPPING,
};

// The kind whose set and folder a request uses: TABLE for every value outside VOCAB..MAPPING.
v1::DefinitionType SetKind(v1::DefinitionType kind);
// "vocab", "output", "import", "table", "checklist" or "mapping" (the set kind's folder).
std::string_view KindFolder(v1::DefinitionType kind);

// A label names the file LABEL.toml directly inside its kind's folder. Refused: the empty
// label, "." and "..", and labels holding "/", "\" or NUL. The error says why.
Error ValidateLabel(std::string_view label);
// The label a folder entry gives: its name without the extension (from the last "." on).
std::string LabelOf(std::string_view entryName);

}  // namespace sorrelby::definitions
