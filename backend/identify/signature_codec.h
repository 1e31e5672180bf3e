#pragma once
// A compact binary form of a loaded signature set, written at build time and read back at start,
// so that the bundled signatures load without parsing XML.
#include <string>
#include <string_view>

#include "identify/signature_set.h"

namespace sorrelby::identify {

std::string EncodeSignatureSet(const SignatureSet& set);
// Returns an empty text on success, the reason otherwise (a damaged or foreign blob).
std::string DecodeSignatureSet(std::string_view blob, SignatureSet* set);

// Builds the lookup tables (by PUID, by extension, by first byte) from the loaded records.
void IndexSignatureSet(SignatureSet* set);

}  // namespace sorrelby::identify
