/*
 * Runs the start-up steps in order and stops at the first error.
 */
#include "server/startup.h"

#include "config/config.h"
#include "definitions/library.h"

namespace sorrelby::server {

Error SetupModule() {
  if (Error err = config::Setup()) return err;
  return definitions::Setup(config::DataDir());
}

}  // namespace sorrelby::server
