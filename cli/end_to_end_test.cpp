// Drives the built sorrelby-cli as a script would: a whole transfer from a transfer file, and the
// mistakes a script makes, each of which must give a non-zero status and one line on stderr.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/virus_signatures.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// status stays -1 when the program could not be started. A program ended by a signal gives 128
// plus the signal number, for example 137 for SIGKILL (9).
struct Result {
  int status = -1;
  std::string out, err;
};

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Gives each test a fresh folder below the temporary folder and a way to run the program in it.
// root_ is set by SetUp, so paths must be built inside the test body.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "sorrelby-cli-test-XXXXXX").string();
    // mkdtemp replaces the six X's in tmpl itself, so afterwards tmpl holds the real folder name.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "runtime");
    // An XDG runtime folder has to be accessible to its owner alone, while create_directories
    // leaves the mode to the umask.
    fs::permissions(root_ / "runtime", fs::perms::owner_all);
  }
  void TearDown() override {
    // With an error code, a failed clean-up does not throw out of TearDown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Runs sorrelby-cli with a private data folder and runtime folder, output to files.
  Result Cli(const std::vector<std::string>& args) {
    // This is the program's whole environment: nothing is inherited from the test's own, so the
    // caller's settings do not reach it. HOME is absent too, so a path with "~" would not be
    // expanded.
    std::vector<std::string> env = {"SORRELBY_HOME=" + (root_ / "home").string(),
                                    "XDG_RUNTIME_DIR=" + (root_ / "runtime").string(), "PATH=/usr/bin:/bin"};
    std::vector<std::string> argv = {SORRELBY_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    // posix_spawn wants arrays of pointers ending in null. They point into argv and env, so
    // neither vector may change from here on.
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    // With files instead of pipes the test can wait for the program to end without draining its
    // output meanwhile. Each run truncates them, so a Result holds copies.
    const std::string outPath = (root_ / "stdout").string(), errPath = (root_ / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is empty, and none of the three streams is a terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    Result r;
    if (posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data()) != 0) return r;
    posix_spawn_file_actions_destroy(&actions);
    int st = 0;
    ::waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = ReadFile(outPath);
    r.err = ReadFile(errPath);
    return r;
  }

  // Every run folder the command line made below the runtime folder is gone again.
  void ExpectNoRunFolderLeft() {
    const fs::path parent = root_ / "runtime" / "sorrelby-cli";
    // The folder may never have been made, for example when a command fails before starting a
    // server.
    if (!fs::exists(parent)) return;
    // The mask leaves out the set-id and sticky bits, which a parent folder can pass on.
    EXPECT_EQ(fs::status(parent).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(parent)) << "left behind in " << parent;
  }

  fs::path root_;
};

// Runs nine steps through one server, then validates the bag on disk twice: as written, and after
// one payload file has changed.
TEST_F(CliTest, TransferFileAddsChecksumsIdentifiesAndWritesABag) {
  const fs::path acc = root_ / "incoming" / "acc-17";
  WriteFile(acc / "letter.txt", "Dear archivist,\nplease keep this.\n");
  WriteFile(acc / "scans" / "page1.pdf", "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< >>\n%%EOF\n");
  // Paths in the file are relative to its own folder, root_, so the test does not depend on the
  // folder it is started from. fields is written as a table here; the list form is the one that
  // keeps its order.
  WriteFile(root_ / "transfer.toml", R"(
[[step]]
do = "add"
path = "incoming/acc-17"

[[step]]
do = "count"

[[step]]
do = "checksum"
algorithm = "sha256"

[[step]]
do = "identify"

[[step]]
do = "report"
name = "file-format"

[[step]]
do = "link"

[[step]]
do = "bag-info"
fields = { Source-Organization = "Example Archive" }

[[step]]
do = "bagit"

[[step]]
do = "commit"
path = "outgoing/acc-17"
)");

  Result run = Cli({"--json", "run", (root_ / "transfer.toml").string()});
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_EQ(run.err, "");  // no progress bar when not on a terminal
  std::istringstream lines(run.out);
  std::string line;
  int steps = 0;
  // Each step prints one line, so the total checked after the loop shows that none was left out.
  while (std::getline(lines, line)) {
    ++steps;
    EXPECT_NE(line.find("\"ok\":true"), std::string::npos) << line;
    if (line.find("\"step\":\"count\"") != std::string::npos) {
      // The four are acc-17, scans, letter.txt and page1.pdf. The comma after the 4 keeps a count
      // such as 40 from matching.
      EXPECT_NE(line.find("\"count\":4,"), std::string::npos) << "two folders and two files: " << line;
    }
    if (line.find("\"step\":\"report\"") != std::string::npos) {
      EXPECT_NE(line.find("\"value\":\"fmt/"), std::string::npos) << "the PDF is identified: " << line;
    }
  }
  EXPECT_EQ(steps, 9);

  const fs::path bag = root_ / "outgoing" / "acc-17";
  EXPECT_EQ(ReadFile(bag / "data" / "acc-17" / "letter.txt"), "Dear archivist,\nplease keep this.\n");
  const std::string manifest = ReadFile(bag / "manifest-sha256.txt");
  // The space before the path and the newline after it pin down the whole path; the checksum
  // itself is left to the validate run below.
  EXPECT_NE(manifest.find(" data/acc-17/letter.txt\n"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find(" data/acc-17/scans/page1.pdf\n"), std::string::npos) << manifest;
  EXPECT_NE(ReadFile(bag / "bag-info.txt").find("Source-Organization: Example Archive\n"), std::string::npos);

  // The committed bag validates.
  Result valid = Cli({"validate", bag.string()});
  EXPECT_EQ(valid.status, 0) << valid.err;
  EXPECT_EQ(valid.out.rfind("validate " + bag.string() + ": ", 0), 0u) << valid.out;

  // A bag whose payload changed after bagging does not validate.
  WriteFile(bag / "data" / "acc-17" / "letter.txt", "Dear archivist,\nplease lose this.\n");
  // "lose" has as many letters as "keep", so the file size and Payload-Oxum still agree. It takes
  // a comparison of checksums to find this change.
  Result broken = Cli({"validate", bag.string()});
  EXPECT_EQ(broken.status, 1) << broken.out;
  EXPECT_NE(broken.err.find("letter.txt"), std::string::npos) << broken.err;
  ExpectNoRunFolderLeft();
}

// The scan is step 2 of 3, so the test can tell stopping from going on: the count step must print
// nothing.
TEST_F(CliTest, ScanListsInfectedFilesAndFails) {
  using sorrelby::virusscan::testsupport::Eicar;
  sorrelby::virusscan::testsupport::WriteDatabase(root_ / "sigs");
  WriteFile(root_ / "in" / "clean.txt", "nothing to see");
  WriteFile(root_ / "in" / "sub" / "bad.com", Eicar());
  WriteFile(root_ / "clean-only" / "a.txt", "a");
  WriteFile(root_ / "scan.toml", "[[step]]\ndo = \"add\"\npath = \"in\"\n"
                                 "[[step]]\ndo = \"scan\"\ndatabase = \"sigs\"\n"
                                 "[[step]]\ndo = \"count\"\n");
  Result r = Cli({"run", (root_ / "scan.toml").string()});
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string bad = (root_ / "in" / "sub" / "bad.com").string();
  EXPECT_NE(r.out.find("INFECTED\t" + bad + "\t" + sorrelby::virusscan::testsupport::kSignature),
            std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("clean.txt"), std::string::npos) << r.out;
  // Steps count from 1 in messages, in the form Step::Label builds.
  EXPECT_NE(r.err.find("step 2 (scan) of "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(": virus scan: 1 infected file\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("count:"), std::string::npos) << "the run goes on after an infected file";

  r = Cli({"--json", "run", (root_ / "scan.toml").string()});
  EXPECT_EQ(r.status, 1);
  // The bracket closes right after one object, so the list has to hold this one file alone.
  EXPECT_NE(r.out.find(R"("infected":[{"path":")" + bad + R"(","signature":"Sorrelby.Test.Eicar.UNOFFICIAL"}])"),
            std::string::npos) << r.out;

  // Both cases add the same folder with one clean file, so the database alone decides the result:
  // a usable one succeeds, and a missing one fails the scan instead of reporting no infections.
  struct Case {
    std::string database;
    int status;
    std::string out, err;
  } cases[] = {
      {"sigs", 0, "virus scan: no infected files found", ""},
      {"no-sigs", 1, "", "no virus signature database in " + (root_ / "no-sigs").string()},
  };
  for (const Case& c : cases) {
    WriteFile(root_ / "one.toml", "[[step]]\ndo = \"add\"\npath = \"clean-only\"\n[[step]]\ndo = \"scan\"\n"
                                  "database = \"" + c.database + "\"\n");
    r = Cli({"run", (root_ / "one.toml").string()});
    EXPECT_EQ(r.status, c.status) << c.database << ": " << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  ExpectNoRunFolderLeft();
}

// A transfer stops after a save and goes on in another run from the file, relative paths and
// all; the second run finds the checksums of the first.
TEST_F(CliTest, ATransferGoesOnFromASavedWorkspace) {
  WriteFile(root_ / "incoming" / "acc-18" / "a.txt", "first");
  WriteFile(root_ / "incoming" / "acc-18" / "b.txt", "second");
  WriteFile(root_ / "friday.toml", "[[step]]\ndo = \"add\"\npath = \"incoming/acc-18\"\n"
                                   "[[step]]\ndo = \"checksum\"\n"
                                   "[[step]]\ndo = \"save\"\npath = \"acc-18.sorrelby\"\n");
  // Has no add or checksum step; both trees start from what the workspace file holds.
  WriteFile(root_ / "monday.toml", "[[step]]\ndo = \"open\"\npath = \"acc-18.sorrelby\"\n"
                                   "[[step]]\ndo = \"link\"\n"
                                   "[[step]]\ndo = \"bagit\"\n"
                                   "[[step]]\ndo = \"commit\"\npath = \"outgoing/acc-18\"\n");
  // Each run starts a server of its own, so the records reach the second one through the workspace
  // file.
  Result friday = Cli({"run", (root_ / "friday.toml").string()});
  ASSERT_EQ(friday.status, 0) << friday.err;
  ASSERT_TRUE(fs::exists(root_ / "acc-18.sorrelby"));
  Result monday = Cli({"run", (root_ / "monday.toml").string()});
  ASSERT_EQ(monday.status, 0) << monday.err;
  EXPECT_EQ(ReadFile(root_ / "outgoing" / "acc-18" / "data" / "acc-18" / "b.txt"), "second");
  // The bag needs the checksums made on Friday.
  EXPECT_NE(ReadFile(root_ / "outgoing" / "acc-18" / "manifest-sha256.txt").find(" data/acc-18/a.txt\n"),
            std::string::npos);
  ExpectNoRunFolderLeft();
}

// Status 2 is for a command line that cannot be parsed, 1 for one that parses but whose work
// fails.
TEST_F(CliTest, MistakesGiveANonZeroStatusAndOneClearLine) {
  // Plays a server that logs a reason and exits. The expected message keeps that reason but not
  // the time stamp of the log line.
  WriteFile(root_ / "bad-server", "#!/bin/sh\necho '2026/01/01 10:00:00 grpc server failure: cannot bind' >&2\nexit 1\n");
  fs::permissions(root_ / "bad-server", fs::perms::owner_all);
  WriteFile(root_ / "full" / "old.txt", "keep me");
  WriteFile(root_ / "in" / "new.txt", "new");
  // Commits without overwrite into a folder that already holds old.txt, whose content is compared
  // at the end.
  WriteFile(root_ / "into-full.toml", "[[step]]\ndo = \"add\"\npath = \"in\"\n[[step]]\ndo = \"link\"\n"
                                      "[[step]]\ndo = \"commit\"\npath = \"full\"\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string error;
  } cases[] = {
      {{"add", (root_ / "no-such-folder").string()}, 1, "add: no such file or folder: " + (root_ / "no-such-folder").string()},
      {{"frobnicate"}, 2, "unknown command \"frobnicate\""},
      {{"--server", (root_ / "bad-server").string(), "count"}, 1,
       "the server stopped while starting (" + (root_ / "bad-server").string() + ", exit status 1): grpc server failure: cannot bind"},
      {{"--server", (root_ / "no-such-server").string(), "count"}, 1, "is not a program that can be run"},
      {{"--socket", (root_ / "no.sock").string(), "count"}, 1, "no server socket at"},
      {{"run", (root_ / "into-full.toml").string()}, 1, "the output folder " + (root_ / "full").string() + " is not empty"},
      {{"validate", (root_ / "no-bag").string()}, 1, "validate: no such folder"},
      {{"open", (root_ / "none.sorrelby").string()}, 1, "no such file or directory"},
  };
  for (const Case& c : cases) {
    Result r = Cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << ": " << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << "expected " << c.error << "\ngot " << r.err;
    // Together with the newline count below, this makes the whole of standard error a single line
    // that begins with the program's name.
    EXPECT_EQ(r.err.rfind("sorrelby-cli: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_EQ(ReadFile(root_ / "full" / "old.txt"), "keep me");
  ExpectNoRunFolderLeft();
}

}  // namespace
