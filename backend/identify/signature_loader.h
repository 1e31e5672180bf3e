#pragma once
// Reads the DROID signature file, the container signature file and the format-class table.
#include <string>
#include <string_view>

#include "identify/signature_set.h"

namespace sorrelby::identify {

// Fills set from the three texts; returns an empty text on success, the reason otherwise.
std::string LoadSignatureSet(std::string_view droidXml, std::string_view containerXml,
                             std::string_view classesTsv, SignatureSet* set);

}  // namespace sorrelby::identify
