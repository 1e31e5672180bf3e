#pragma once
// The signature files embedded into the program at build time.
#include <string_view>

namespace sorrelby::identify::bundled {

std::string_view DroidXml();
std::string_view ContainerXml();
std::string_view ClassesTsv();
std::string_view DroidName();
std::string_view ContainerName();

}  // namespace sorrelby::identify::bundled
