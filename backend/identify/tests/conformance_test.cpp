// Runs every skeleton of the PRONOM suite through the bundled engine: the expected PUID (from
// the file name) must be among the identifications, and ideally be the only one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "identify/byte_source.h"
#include "identify/engine.h"

namespace sorrelby::identify {
namespace {

namespace fs = std::filesystem;

std::string pronomDir() {
  // The environment variable overrides the default folder.
  const char* d = std::getenv("SORRELBY_PRONOM_DIR");
  return d ? d : "/work/shared/pronom";
}

// "fmt-43-signature-id-67.jpg" -> "fmt/43"; "x-fmt-111-..." -> "x-fmt/111".
std::string expectedPuid(const std::string& name) {
  // The longer marker is tried first because it contains the shorter one:
  // "fmt-412-container-signature-id-1.docx" would otherwise be cut after "container" and give
  // "fmt-412/container".
  size_t cut = name.find("-container-signature-id-");
  if (cut == std::string::npos) cut = name.find("-signature-id-");
  if (cut == std::string::npos) return {};
  std::string head = name.substr(0, cut);
  // The last dash stands before the number, so the dash inside "x-fmt" is kept.
  size_t dash = head.find_last_of('-');
  if (dash == std::string::npos) return {};
  return head.substr(0, dash) + "/" + head.substr(dash + 1);
}

// Every sole hit is also a found one, so sole <= found <= total. Both ratios are 0 for an empty
// run, which keeps them from dividing by zero.
struct Score {
  int total = 0, found = 0, sole = 0;
  std::vector<std::string> missed, shared;
  double Found() const { return total ? double(found) / total : 0; }
  double Sole() const { return total ? double(sole) / total : 0; }
};

Score run(const Engine& engine, const std::vector<fs::path>& dirs) {
  Score s;
  for (const fs::path& dir : dirs) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) files.push_back(e.path());
    // Directory order is unspecified; sorting keeps the report the same from run to run.
    std::sort(files.begin(), files.end());
    for (const fs::path& p : files) {
      std::string want = expectedPuid(p.filename().string());
      // A file whose name gives no PUID is left out of the total.
      if (want.empty()) continue;
      FileByteSource src;
      if (!src.Open(p.string()).empty()) {
        ADD_FAILURE() << "cannot open " << p;
        continue;
      }
      // The real file name goes along, so the extension takes part in the result as it does in
      // normal use.
      auto ids = engine.Identify(p.filename().string(), src);
      ++s.total;
      std::string got;
      for (const auto& id : ids) got += (got.empty() ? "" : ",") + id.id;
      bool found = std::any_of(ids.begin(), ids.end(), [&](const Identification& i) { return i.id == want; });
      if (found) ++s.found;
      if (found && ids.size() == 1) ++s.sole;
      if (!found) s.missed.push_back(p.filename().string() + " -> " + got);
      else if (ids.size() > 1) s.shared.push_back(p.filename().string() + " -> " + got);
    }
  }
  return s;
}

void report(const char* what, const Score& s) {
  std::cout << what << ": " << s.total << " skeletons, found " << s.found << " (" << 100 * s.Found() << "%), sole "
            << s.sole << " (" << 100 * s.Sole() << "%)\n";
  for (const auto& m : s.missed) std::cout << "  missed " << m << "\n";
  for (const auto& m : s.shared) std::cout << "  shared " << m << "\n";
}

class Conformance : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Loading the signatures once for the suite saves each test from doing it again.
    loaded_ = Engine::LoadBundled();
    ASSERT_TRUE(loaded_) << loaded_.error;
  }
  static EngineResult loaded_;
};
EngineResult Conformance::loaded_;

TEST_F(Conformance, EverySignatureIsRead) {
  const SignatureSet& set = loaded_.engine->Signatures();
  // Zero means the pattern syntax of every signature tried was understood. A container signature
  // of a type other than OLE2 or ZIP would not show up here, as the loader does not count it.
  EXPECT_EQ(set.skippedSignatures, 0);
  EXPECT_EQ(set.signatureVersion, "122");
  EXPECT_GT(set.internal.size(), 2000u);
  EXPECT_GT(set.containers.size(), 300u);
  EXPECT_EQ(set.triggers.size(), 3u);
}

TEST_F(Conformance, ByteSignatureSkeletons) {
  fs::path root = fs::path(pronomDir()) / "skeletons";
  if (!fs::exists(root)) GTEST_SKIP() << "no skeletons at " << root;
  Score s = run(*loaded_.engine, {root / "fmt", root / "x-fmt"});
  report("byte signatures", s);
  // At 1501 skeletons, the fewest that pass, the 0.996 below leaves room for six misses: 1495 /
  // 1501 is just above it and 1494 / 1501 below.
  EXPECT_GT(s.total, 1500);
  // Six skeletons do not carry what their signature in V122 asks for (older signature ids or
  // bytes that differ from the sequence); every other one must be found.
  EXPECT_GE(s.Found(), 0.996);
  EXPECT_GE(s.Sole(), 0.98);
}

TEST_F(Conformance, ContainerSkeletons) {
  fs::path root = fs::path(pronomDir()) / "skeletons";
  if (!fs::exists(root)) GTEST_SKIP() << "no skeletons at " << root;
  Score s = run(*loaded_.engine, {root / "containers"});
  report("container signatures", s);
  // At 201 skeletons, the fewest that pass, the 0.995 below allows one miss: 200 / 201 is about
  // 0.99502.
  EXPECT_GT(s.total, 200);
  EXPECT_GE(s.Found(), 0.995);
  EXPECT_GE(s.Sole(), 0.98);
}

}  // namespace
}  // namespace sorrelby::identify
