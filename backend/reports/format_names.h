#pragma once
// Formats in words: the name and version the bundled PRONOM data gives a PUID, for the labels
// of feature counts ("fmt/11" -> "Portable Network Graphics 1.0"), so that the client needs no
// PRONOM data of its own. The names are read once, on first use; a value that is no known PUID
// has no label.
#include <string>
#include <string_view>

#include "sorrelby/v1/sorrelby.pb.h"

namespace sorrelby {

std::string FormatLabel(std::string_view puid);
// Sets the label of every feature whose value is a known PUID.
void LabelFormats(v1::PreparedFeatureCountResponse& counts);
void LabelFormats(v1::CountFeaturesResponse& counts);

}  // namespace sorrelby
