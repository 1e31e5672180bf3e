/*
 * Checks how TOML text becomes a list of command steps, or is refused with an error. Accepted text
 * is compared step by step with the operands and options that a command line would carry; refused
 * text must give a message and no steps. The text cases go through one helper with a fixed file
 * name and base folder, so resolved paths and message prefixes are predictable. The missing-file
 * case goes through the function that takes a path.
 */
#include "transfer_file.h"

#include <gtest/gtest.h>

#include "commands.h"

namespace sorrelby::cli {
namespace {

// Relative paths resolve against /jobs/acc: "incoming" becomes /jobs/acc/incoming and "../out"
// becomes /jobs/out, while "/abs/extra" stays as written.
TransferFile Parse(const std::string& text) { return ParseTransferText(text, "t.toml", "/jobs/acc", Commands()); }

TEST(TransferFileTest, StepsTakeTheCommandLinesOptionsAndOperands) {
  TransferFile file = Parse(R"(
[[step]]
do = "add"
path = ["incoming", "/abs/extra"]
exclude_system_files = true

[[step]]
do = "checksum"
algorithm = "md5"

[[step]]
do = "bag-info"
fields = { Source-Organization = "Example Archive", Contact-Name = "A. Keeper" }

[[step]]
do = "commit"
path = "../out"
overwrite = false
)");
  ASSERT_TRUE(file.error.empty()) << file.error;
  // Must be an ASSERT: the lines below index steps 0 to 3 and would read past the end of a shorter
  // vector.
  ASSERT_EQ(file.steps.size(), 4u);
  EXPECT_EQ(file.steps[0].operands, (std::vector<std::string>{"/jobs/acc/incoming", "/abs/extra"}));
  // The key was written with underscores but is looked up with hyphens; the table in the next test
  // uses the hyphen spelling, so both are accepted.
  EXPECT_TRUE(file.steps[0].Flag("exclude-system-files"));
  EXPECT_EQ(file.steps[1].Value("algorithm"), "md5");
  // A TOML table has no order: its pairs come in name order.
  EXPECT_EQ(file.steps[2].operands,
            (std::vector<std::string>{"Contact-Name=A. Keeper", "Source-Organization=Example Archive"}));
  EXPECT_EQ(file.steps[3].operands, (std::vector<std::string>{"/jobs/out"}));
  EXPECT_FALSE(file.steps[3].Flag("overwrite"));
  // Labels count from 1, so index 3 reads as step 4.
  EXPECT_EQ(file.steps[3].Label(), "step 4 (commit) of t.toml");
}

TEST(TransferFileTest, AnyBadStepRejectsTheWholeFileWithItsPlace) {
  struct Case {
    std::string text;
    // A fragment to look for inside the message, not the whole message.
    std::string error;
  } cases[] = {
      {"[[step]\ndo = 1", "t.toml: not valid TOML: line 1"},
      {"[=step]\ndo = 1", "t.toml: not valid TOML: line 1"},
      {"", "no steps"},
      {"title = \"x\"\n[[step]]\ndo = \"opex\"", "unknown key \"title\""},
      {"[[step]]\npath = \"x\"", "step 1 has no do"},
      {"[[step]]\ndo = \"opex\"\n[[step]]\ndo = \"teleport\"", "step 2: unknown command \"teleport\""},
      {"[[step]]\ndo = \"run\"\npath = \"x\"", "cannot run another"},
      {"[[step]]\ndo = \"checksum\"\nalgoritm = \"md5\"", "step 1 (checksum): unknown key \"algoritm\""},
      {"[[step]]\ndo = \"checksum\"\nalgorithm = \"sha3\"", "unknown checksum algorithm"},
      {"[[step]]\ndo = \"add\"\nexclude-system-files = \"yes\"", "must be true or false"},
      {"[[step]]\ndo = \"add\"", "step 1 (add): add needs at least 1 PATH"},
      {"[[step]]\ndo = \"validate\"\npath = [\"a\", \"b\"]", "at most 1 BAG"},
      // Paths end at a NUL for the system: "a\0b" would quietly add a.
      {"[[step]]\ndo = \"add\"\npath = \"a\\u0000b\"", "step 1 (add): path holds a NUL character"},
      {"[[step]]\ndo = \"checksum\"\nalgorithm = \"md5\\u0000\"", "algorithm holds a NUL character"},
  };
  for (const Case& c : cases) {
    TransferFile file = Parse(c.text);
    // A good first step is dropped too: in the "teleport" case the error lies in step 2, yet no
    // step is returned.
    EXPECT_TRUE(file.steps.empty()) << c.text;
    EXPECT_NE(file.error.find(c.error), std::string::npos) << "for:\n" << c.text << "\ngot: " << file.error;
    // A message has to fit on one line, even when the TOML parser supplied the reason.
    EXPECT_EQ(file.error.find('\n'), std::string::npos);
  }
}

TEST(TransferFileTest, MissingFileIsNamed) {
  TransferFile file = ReadTransferFile("/no/such/transfer.toml", Commands());
  EXPECT_EQ(file.error, "/no/such/transfer.toml: no such file");
}

}  // namespace
}  // namespace sorrelby::cli
