// The signature compiler runs before any blob exists: it links this empty stand-in.
#include "identify/bundled_data.h"

namespace sorrelby::identify::bundled {

std::string_view SignatureBlob() { return {}; }
std::string_view DroidName() { return {}; }
std::string_view ContainerName() { return {}; }

}  // namespace sorrelby::identify::bundled
