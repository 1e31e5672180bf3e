#pragma once
#include "common/error.h"

namespace sorrelby::server {

// Sets up the configuration, then the definition library over its data directory.
// Runs before the command line is read.
Error SetupModule();

}  // namespace sorrelby::server
