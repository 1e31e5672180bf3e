/*
 * Folds kinds onto the folders that hold them, and checks and derives the labels that name files
 * there. A folder lookup normalises the kind through the same function that callers use to pick a
 * set, so set and folder agree for every enum value. Label checks are plain string tests with no
 * file access, and the escaping helper serves their error text.
 */
#include "definitions/kinds.h"

#include <cstdio>

namespace sorrelby::definitions {

v1::DefinitionType SetKind(v1::DefinitionType kind) {
  switch (kind) {
    case v1::DEFINITION_TYPE_VOCAB:
    case v1::DEFINITION_TYPE_OUTPUT:
    case v1::DEFINITION_TYPE_IMPORT:
    case v1::DEFINITION_TYPE_CHECKLIST:
    case v1::DEFINITION_TYPE_MAPPING:
      return kind;
    default:
      return v1::DEFINITION_TYPE_TABLE;
  }
}

std::string_view KindFolder(v1::DefinitionType kind) {
  switch (SetKind(kind)) {
    case v1::DEFINITION_TYPE_VOCAB: return "vocab";
    case v1::DEFINITION_TYPE_OUTPUT: return "output";
    case v1::DEFINITION_TYPE_IMPORT: return "import";
    case v1::DEFINITION_TYPE_CHECKLIST: return "checklist";
    case v1::DEFINITION_TYPE_MAPPING: return "mapping";
    default: return "table";
  }
}

namespace {

// The label as it can be shown in a message: control bytes escaped.
std::string printable(std::string_view s) {
  std::string out;
  for (char ch : s) {
    // Without the cast, bytes from 0x80 up are negative where char is signed and pass the < 0x20
    // test, so UTF-8 text would be escaped.
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace

Error ValidateLabel(std::string_view label) {
  const char* why = nullptr;
  if (label.empty()) {
    why = "it is empty";
  } else if (label == "." || label == "..") {
    why = "it names a folder";
  } else if (label.find('/') != std::string_view::npos ||
             label.find('\\') != std::string_view::npos) {
    why = "it contains a path separator";
  } else if (label.find('\0') != std::string_view::npos) {
    why = "it contains a NUL character";
  }
  if (why == nullptr) return {};
  return Error("invalid definition label \"" + printable(label) + "\": " + why);
}

std::string LabelOf(std::string_view entryName) {
  // "a.b.toml" gives "a.b", ".toml" gives the empty label, and a name with no dot is kept whole.
  size_t dot = entryName.rfind('.');
  return std::string(dot == std::string_view::npos ? entryName : entryName.substr(0, dot));
}

}  // namespace sorrelby::definitions
