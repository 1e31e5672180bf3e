#pragma once
// The signature set embedded into the program at build time, in the compact form of
// signature_codec.h, with the names of the files it was made from.
#include <string_view>

namespace sorrelby::identify::bundled {

std::string_view SignatureBlob();
std::string_view DroidName();
std::string_view ContainerName();

}  // namespace sorrelby::identify::bundled
