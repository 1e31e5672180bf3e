#pragma once
// Test helper: a private data directory with the configuration and the definition library set
// up over it, so jobs can read built-in and user definitions.
#include <cstdlib>
#include <string>

#include "config/config.h"
#include "definitions/library.h"
#include "testing/server_process.h"

namespace sorrelby::testsupport {

class DefinitionsEnv {
 public:
  DefinitionsEnv() {
    ::setenv("SORRELBY_HOME", (home_.path() + "/data").c_str(), 1);
    config::Setup();
    definitions::Setup(config::DataDir());
  }
  ~DefinitionsEnv() { ::unsetenv("SORRELBY_HOME"); }
  // Writes a user definition file and sets the library up again so that it is listed.
  void Write(const std::string& kindFolder, const std::string& label, const std::string& text) {
    home_.Write("data/definitions/" + kindFolder + "/" + label + ".toml", text);
    definitions::Setup(config::DataDir());
  }

 private:
  sorrelby::testing::TempDir home_;
};

}  // namespace sorrelby::testsupport
