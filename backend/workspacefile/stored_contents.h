#pragma once
// The bytes of a generated file (a tag file, a table) as a workspace file kept them.
#include <string>

#include "store/materialisable.h"

namespace sorrelby::wsfile {

MaterialisablePtr NewStoredContents(std::string bytes);

}  // namespace sorrelby::wsfile
