// The engine over a signature database written by the test.
#include "virusscan/engine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "testing/archive_fixture.h"
#include "testing/virus_signatures.h"

namespace sorrelby::virusscan {
namespace {

namespace fs = std::filesystem;
using namespace testsupport;
using archivetest::buildArchive;
using archivetest::Format;

// Gives each test its own temporary folder with a small signature database in "db", and settings
// that point to it. A test changes settings_ first and then calls load(), because an engine keeps
// the settings it was loaded with.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the pattern has to be a writable string, and
    // afterwards it holds the real path.
    std::string pattern = (fs::path(::testing::TempDir()) / "virusscan_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    WriteDatabase(dir_ / "db");
    settings_.Database = (dir_ / "db").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // EXPECT_TRUE only records a failure and carries on, so the caller has to check for null with
  // ASSERT_TRUE before using the engine.
  std::shared_ptr<const Engine> load() {
    auto e = Engine::Load(settings_);
    EXPECT_TRUE(e) << e.err.text();
    return e ? e.value : nullptr;
  }
  Verdict scanFile(const Engine& e, const std::string& bytes) {
    fs::path p = dir_ / "f";
    // The stream is a temporary that is closed at the end of this statement, so the bytes are on
    // disk before the file is opened for the scan. Each call overwrites the same file "f".
    std::ofstream(p, std::ios::binary) << bytes;
    int fd = open(p.c_str(), O_RDONLY);
    Verdict v = e.ScanFd(fd, p.string());
    close(fd);
    return v;
  }

  fs::path dir_;
  config::VirusScanSettings settings_;
};

// A zip holding the test file, inside a tar.
std::string nestedInfected() {
  // The test file sits two archive levels down, so it is found only if the engine unpacks the tar
  // and then the zip inside it.
  std::string zip = buildArchive(Format::Zip, {{"docs/readme.txt", "hello"}, {"x.com", Eicar()}});
  return buildArchive(Format::Tar, {{"a.txt", "alpha"}, {"inner.zip", zip}});
}

TEST_F(EngineTest, TellsCleanFromInfectedOnDiskAndInMemory) {
  auto e = load();
  ASSERT_TRUE(e);
  // Both lines rely on WriteDatabase writing exactly one signature and no version header, which
  // also covers the singular "signature".
  EXPECT_EQ(e->Signatures(), 1u);
  EXPECT_EQ(e->DatabaseVersion(), "unversioned, 1 signature");
  EXPECT_EQ(e->EngineVersion().rfind("libclamav ", 0), 0u) << e->EngineVersion();
  struct Case {
    const char* what;
    std::string bytes;
    Outcome want;
  } cases[] = {
      {"text", "just text\n", Outcome::Clean},
      {"empty", "", Outcome::Clean},
      {"test file", Eicar(), Outcome::Infected},
      {"zip in a tar", nestedInfected(), Outcome::Infected},
      {"clean zip in a tar",
       buildArchive(Format::Tar, {{"in.zip", buildArchive(Format::Zip, {{"a", "b"}})}}),
       Outcome::Clean},
  };
  for (const Case& c : cases) {
    // Each case goes through ScanFd and ScanBytes, which must agree on the same bytes.
    for (bool disk : {true, false}) {
      Verdict v = disk ? scanFile(*e, c.bytes) : e->ScanBytes(c.bytes.data(), c.bytes.size(), "m");
      EXPECT_EQ(v.outcome, c.want) << c.what << (disk ? " on disk: " : " in memory: ") << v.reason;
      // A clean verdict must leave the signature empty, not just have the right outcome.
      EXPECT_EQ(v.signature, c.want == Outcome::Infected ? kSignature : "") << c.what;
    }
  }
}

// The two cases stop at different places. The 100-byte limit is caught by TooLarge before the
// library is called, as a tar is made of 512-byte blocks and so is always larger. The depth limit
// is hit inside the library and comes back through verdict and limitReason.
TEST_F(EngineTest, LimitsGiveNotScannedWithTheReasonNeverClean) {
  struct Case {
    const char* what;
    void (*set)(config::VirusScanSettings&);
    const char* reason;
  } cases[] = {
      {"file size", [](config::VirusScanSettings& s) { s.MaxFileSize = 100; },
       "larger than the file size limit of 100 B"},
      {"archive depth", [](config::VirusScanSettings& s) { s.MaxRecursion = 1; },
       "archives are nested deeper than the limit of 1 levels"},
  };
  // Clean: a limit that stops the engine before it has looked at everything says so.
  const std::string big = buildArchive(
      Format::Tar,
      {{"outer.zip", buildArchive(Format::Zip, {{"inner.zip", buildArchive(Format::Zip, {{"a.txt", "alpha"}})}})}});
  for (const Case& c : cases) {
    // Restored at the end of the loop, otherwise the depth case would also run with the 100-byte
    // limit and fail with the wrong reason.
    config::VirusScanSettings saved = settings_;
    c.set(settings_);
    auto e = load();
    ASSERT_TRUE(e);
    for (const Verdict& v : {scanFile(*e, big), e->ScanBytes(big.data(), big.size(), "m")}) {
      EXPECT_EQ(v.outcome, Outcome::NotScanned) << c.what;
      EXPECT_EQ(v.reason, c.reason) << c.what;
    }
    settings_ = saved;
  }
}

// The bytes do hold the test file, so this shows that a cancel wins over whatever the library
// returns: the outcome may be neither clean nor infected.
TEST_F(EngineTest, CancelledScanIsNotClean) {
  struct Always : CancelCheck {
    bool Cancelled() const override { return true; }
  } cancelled;
  auto e = load();
  ASSERT_TRUE(e);
  std::string bytes = nestedInfected();
  Verdict v = e->ScanBytes(bytes.data(), bytes.size(), "m", &cancelled);
  EXPECT_EQ(v.outcome, Outcome::NotScanned);
  EXPECT_EQ(v.reason, "cancelled");
}

TEST_F(EngineTest, MissingOrDamagedDatabaseIsOneClearError) {
  struct Case {
    const char* what;
    std::string folder;
    std::string want;
  } cases[] = {
      {"no folder", (dir_ / "none").string(), "no virus signature database in "},
      {"empty folder", (dir_ / "empty").string(), "no virus signature database in "},
      {"damaged file", (dir_ / "bad").string(), "could not be loaded"},
  };
  // Only these two folders are created; "none" stays absent for the first case.
  fs::create_directories(dir_ / "empty");
  fs::create_directories(dir_ / "bad");
  // The .ndb extension makes the library read the file as signatures, and the lines in it do not
  // have the fields of that format, so cl_load fails.
  std::ofstream(dir_ / "bad" / "broken.ndb") << "Sig.Without.Fields\n\x01\x02:zz\n";
  for (const Case& c : cases) {
    settings_.Database = c.folder;
    auto e = Engine::Load(settings_);
    ASSERT_FALSE(e) << c.what;
    // A wanted text that ends in a space is followed by the folder in the message, so the folder
    // is appended before the search. "could not be loaded" comes after the folder and is searched
    // for as it is.
    EXPECT_NE(e.err.text().find(c.want + (c.want.back() == ' ' ? c.folder : "")), std::string::npos)
        << c.what << ": " << e.err.text();
    // Comparing with a std::string compares the characters; two const char* would compare
    // addresses.
    EXPECT_NE(e.err.text().find(c.what == std::string("damaged file") ? "freshclam" : "clamav-freshclam"),
              std::string::npos)
        << e.err.text();
  }
}

}  // namespace
}  // namespace sorrelby::virusscan
