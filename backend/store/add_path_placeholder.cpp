// Stand-in until content ingestion lands.
#include "store/add_path.h"

namespace sorrelby {

Error AddPath(const std::string& path, Store&) {
  return Error("adding content is not available yet: " + path);
}

}  // namespace sorrelby
