#pragma once
// The server's command line: -port, -sock, -temp, each as "-name value" or "-name=value".
#include <string>
#include <vector>

namespace sorrelby::server {

struct Options {
  int port = 51911;
  std::string sock;
  std::string temp;
};

struct ParseOutcome {
  Options options;
  // -1 to go on; otherwise the program ends with this status (0 after -h, 2 on a bad option).
  int exitStatus = -1;
  // What to print on standard error before ending.
  std::string message;
};

ParseOutcome ParseOptions(const std::vector<std::string>& args, const std::string& defaultTemp);
std::string UsageText(const std::string& defaultTemp);

}  // namespace sorrelby::server
