/*
 * Checks the parser on argument lists against the real command table, with /work/here as the
 * working folder, and the path rules of AbsolutePath. Nothing is started or connected: a case ends
 * with the parsed CommandLine, a help text or a path.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include "commands.h"

namespace sorrelby::cli {
namespace {

CommandLine Parse(std::vector<std::string> args) { return ParseCommandLine(args, "/work/here", Commands()); }

TEST(CommandLineTest, ReadsCommandOptionsAndOperandsInEitherForm) {
  // The globals stand at both ends and the flag sits between two operands; since it takes no
  // value, /abs/two stays an operand.
  CommandLine line = Parse({"--json", "add", "in/box", "--exclude-system-files", "/abs/two", "--no-progress"});
  ASSERT_EQ(line.action, CommandLine::Action::Run) << line.error;
  EXPECT_EQ(line.step.cmd->name, "add");
  EXPECT_EQ(line.step.operands, (std::vector<std::string>{"/work/here/in/box", "/abs/two"}));
  EXPECT_TRUE(line.step.Flag("exclude-system-files"));
  EXPECT_TRUE(line.globals.json);
  EXPECT_FALSE(line.globals.progress);

  line = Parse({"checksum", "--algorithm=MD5", "--query", "Extension=pdf", "--socket", "run/s.sock"});
  ASSERT_EQ(line.action, CommandLine::Action::Run) << line.error;
  EXPECT_EQ(line.step.Value("algorithm"), "MD5");
  EXPECT_EQ(line.step.Value("query"), "Extension=pdf");
  EXPECT_EQ(line.globals.socket, "/work/here/run/s.sock");

  // Without "--" this operand would be read as an unknown option of commit.
  line = Parse({"commit", "--", "--odd-name"});
  ASSERT_EQ(line.action, CommandLine::Action::Run) << line.error;
  EXPECT_EQ(line.step.operands, (std::vector<std::string>{"/work/here/--odd-name"}));
}

TEST(CommandLineTest, HelpForEveryCommandAndTheOverview) {
  for (const Command& cmd : Commands()) {
    for (auto args : {std::vector<std::string>{cmd.name, "--help"}, {"help", cmd.name}, {cmd.name, "-h"}}) {
      CommandLine line = Parse(args);
      ASSERT_EQ(line.action, CommandLine::Action::Help) << cmd.name;
      // Compares addresses, which works because Commands() returns the same static list on each
      // call.
      ASSERT_EQ(line.helpFor, &cmd);
      EXPECT_NE(CommandHelp(cmd).find("Usage: sorrelby-cli " + cmd.name), std::string::npos);
    }
  }
  CommandLine line = Parse({"--help"});
  EXPECT_EQ(line.action, CommandLine::Action::Help);
  EXPECT_EQ(line.helpFor, nullptr);
  EXPECT_NE(OverviewHelp(Commands()).find("starts its own, empty server"), std::string::npos);
}

// The expected texts are parts of the message, not the whole. `--frob add x` fails before add is
// read, so its message names no command, while the one for `add x --recursive` does.
TEST(CommandLineTest, MistakesGiveOneLineNamingThem) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{}, "no command given"},
      {{"frobnicate"}, "unknown command \"frobnicate\""},
      {{"add"}, "add needs at least 1 PATH"},
      {{"add", "x", "--recursive"}, "add has no option --recursive"},
      {{"--frob", "add", "x"}, "unknown option --frob"},
      {{"checksum", "--algorithm"}, "--algorithm needs a value"},
      {{"checksum", "--algorithm", "sha3"}, "unknown checksum algorithm \"sha3\""},
      {{"checksum", "--graph", "sideways"}, "unknown graph \"sideways\""},
      {{"uuid", "--version", "5"}, "unknown UUID version \"5\""},
      {{"report", "colours"}, "unknown report \"colours\""},
      {{"bag-info", "Contact"}, "NAME=VALUE"},
      {{"bag-info", "Payload-Oxum =999.9"}, "\"Payload-Oxum \" is not allowed"},
      {{"bag-info", "bag-size=1 GB"}, "\"bag-size\" is not allowed"},
      {{"bag-info", " Contact-Name=x"}, "\" Contact-Name\" is not allowed"},
      {{"opex", "extra"}, "opex takes no operands"},
      {{"validate", "a", "b"}, "validate takes at most 1 BAG"},
      {{"add", "x", "--exclude-system-files=yes"}, "--exclude-system-files takes no value"},
      {{"-x", "add", "x"}, "unknown option \"-x\""},
  };
  for (const Case& c : cases) {
    CommandLine line = Parse(c.args);
    EXPECT_EQ(line.action, CommandLine::Action::Error) << c.error;
    EXPECT_NE(line.error.find(c.error), std::string::npos) << "got: " << line.error;
    EXPECT_EQ(line.error.find('\n'), std::string::npos);
  }
}

TEST(AbsolutePathTest, RelativeHomeAndDots) {
  // "/base/a/../b/" normalises to "/base/b/" and then loses its last slash.
  EXPECT_EQ(AbsolutePath("a/../b/", "/base"), "/base/b");
  EXPECT_EQ(AbsolutePath("/x/./y", "/base"), "/x/y");
  EXPECT_EQ(AbsolutePath("/", "/base"), "/");
  // The change to HOME holds for the rest of the test process. The value must start with "/", or
  // AbsolutePath leaves "~" as it is.
  setenv("HOME", "/home/archivist", 1);
  EXPECT_EQ(AbsolutePath("~/in", "/base"), "/home/archivist/in");
}

}  // namespace
}  // namespace sorrelby::cli
