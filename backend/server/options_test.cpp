/*
 * Runs ParseOptions on argument lists in memory, with no server started. The first test compares
 * the parsed options with a table of expected values; the second checks the exit status and texts
 * for help and for bad input.
 */
#include "server/options.h"

#include <gtest/gtest.h>

namespace sorrelby::server {
namespace {

TEST(Options, DefaultsAndBothValueForms) {
  struct Case {
    std::vector<std::string> args;
    int port;
    std::string sock, temp;
  };
  // Each row starts from the defaults, so an option left out must show 51911, an empty socket or
  // "/def".
  const std::vector<Case> cases = {
      {{}, 51911, "", "/def"},
      {{"-port", "7000"}, 7000, "", "/def"},
      {{"-port=7001", "-sock=/s/x.sock"}, 7001, "/s/x.sock", "/def"},
      {{"-sock", "a.sock", "-temp", "/t"}, 51911, "a.sock", "/t"},
      {{"--temp=/u"}, 51911, "", "/u"},
      {{"-temp", "/t", "rest", "-port", "1"}, 51911, "", "/t"},  // stops at a non-option
  };
  for (const auto& c : cases) {
    ParseOutcome o = ParseOptions(c.args, "/def");
    EXPECT_EQ(o.exitStatus, -1);
    EXPECT_EQ(o.options.port, c.port);
    EXPECT_EQ(o.options.sock, c.sock);
    EXPECT_EQ(o.options.temp, c.temp);
  }
}

TEST(Options, HelpAndErrors) {
  ParseOutcome h = ParseOptions({"-h"}, "/def");
  EXPECT_EQ(h.exitStatus, 0);
  EXPECT_NE(h.message.find("Port for sorrelby GRPC server (default 51911)"), std::string::npos);
  EXPECT_NE(h.message.find("Unix Domain Socket file for GRPC server"), std::string::npos);
  EXPECT_NE(h.message.find("Temporary folder for cached archive files etc. (default \"/def\")"),
            std::string::npos);
  // In turn: an unknown name, a non-number, a missing value, text trailing a number, and three
  // dashes.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"-bogus"}, {"-port", "abc"}, {"-port"}, {"-port=1x"}, {"---port=1"}}) {
    ParseOutcome o = ParseOptions(bad, "/def");
    EXPECT_EQ(o.exitStatus, 2) << bad[0];
    EXPECT_NE(o.message.find("Usage of sorrelbyServer"), std::string::npos);
  }
}

}  // namespace
}  // namespace sorrelby::server
