// Checksums against independent implementations: python3's hashlib and zlib, xxhsum, b2sum.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "hashing/hash_action.h"
#include "hashing/hasher.h"
#include "store/read_closers.h"
#include "testing/server_process.h"

namespace sorrelby::jobs {
namespace {

// Collects the standard output of a shell command through a pipe until fread returns zero. The
// exit status is dropped, so a tool that cannot run yields no text; its digests are then missing
// from the reference map and compare as empty strings, which fails the test.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  return out;
}

// label -> path -> digest, from python3 (hashlib, zlib), b2sum and xxhsum, one process each.
std::map<std::string, std::map<std::string, std::string>> references(
    const std::vector<std::string>& files) {
  // The paths go unquoted into a shell command and come back through whitespace-separated reads,
  // so they must contain neither spaces nor shell characters.
  std::string args;
  for (const auto& f : files) args += " " + f;
  std::map<std::string, std::map<std::string, std::string>> ref;
  std::istringstream py(run(
      "python3 -c 'import hashlib,zlib,sys\n"
      "for p in sys.argv[1:]:\n"
      " d=open(p,\"rb\").read()\n"
      " for l,h in ((\"SHA256\",hashlib.sha256(d).hexdigest()),(\"SHA512\",hashlib.sha512(d).hexdigest()),"
      "(\"SHA1\",hashlib.sha1(d).hexdigest()),(\"MD5\",hashlib.md5(d).hexdigest()),"
      "(\"CRC\",\"%08x\"%zlib.crc32(d)),(\"blake2b-512\",hashlib.blake2b(d).hexdigest())):\n"
      "  print(l,h,p)' " + args));
  for (std::string label, hex, path; py >> label >> hex >> path;) ref[label][path] = hex;
  // These two tools print the digest before the path and no label, so the label comes from this
  // table instead of the output.
  for (auto [label, cmd] : {std::pair{"blake2b-256", "b2sum -l 256"}, {"XXH64", "xxhsum -H64"}}) {
    std::istringstream out(run(std::string(cmd) + args + " 2>/dev/null"));
    for (std::string hex, path; out >> hex >> path;) ref[label][path] = hex;
  }
  return ref;
}

// The expected length is two hex characters per digest byte: SHA256 has 32 bytes and gives 64,
// XXH64 has 8 and gives 16.
const std::pair<const char*, size_t> kCases[] = {
    {"SHA256", 64}, {"SHA512", 128},      {"SHA1", 40},        {"MD5", 32},
    {"CRC", 8},     {"blake2b-256", 64}, {"blake2b-512", 128}, {"XXH64", 16},
};

class HashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 rng(7);
    // 3 * 1048576 + 12345 is 3158073 bytes, an odd size, so reading in blocks of an even size ends
    // with a partial block.
    std::string big(3 * (1 << 20) + 12345, '\0');
    for (char& c : big) c = static_cast<char>(rng());
    files_ = {dir_.Write("empty", ""), dir_.Write("abc", "abc"), dir_.Write("big", big)};
  }
  testing::TempDir dir_;
  std::vector<std::string> files_;
};

TEST_F(HashTest, MatchesIndependentImplementations) {
  auto ref = references(files_);
  for (auto [label, hexLen] : kCases) {
    auto action = hashActionFromLabel(label);
    ASSERT_NE(action, nullptr) << label;
    // One action hashes all three files in turn, so bytes left over from the previous file would
    // change the next digest.
    for (const auto& path : files_) {
      auto in = OpenFile(path);
      ASSERT_TRUE(in) << in.err.text();
      Result<std::string> got = action->HashStream(*in.value);
      ASSERT_TRUE(got) << got.err.text();
      EXPECT_EQ(got.value.size(), hexLen) << label << " " << path;
      EXPECT_EQ(got.value, ref[label][path]) << label << " " << path;
    }
  }
}

// Feeds the same hasher twice without building a new one; equal digests show that HexFinal starts
// the next input from a clean state.
TEST_F(HashTest, StateIsResetBetweenInputs) {
  auto h = NewHasher("CRC");
  h->Update("abc", 3);
  std::string first = h->HexFinal();
  h->Update("abc", 3);
  EXPECT_EQ(h->HexFinal(), first);
  EXPECT_EQ(h->HexFinal(), "00000000");  // the empty input, leading zeros kept
}

// The rejected texts are near misses in case, punctuation or length, which pins the match to the
// exact label.
TEST(HashLabels, OnlyTheEightLabelsAndTypes) {
  for (const char* l : {"sha256", "SHA-256", "", "blake2b", "XXH32"}) {
    EXPECT_EQ(hashActionFromLabel(l), nullptr) << l;
  }
  const std::pair<v1::JobType, const char*> types[] = {
      {v1::JOB_TYPE_SHA256, "SHA256"},     {v1::JOB_TYPE_SHA512, "SHA512"},
      {v1::JOB_TYPE_SHA1, "SHA1"},         {v1::JOB_TYPE_MD5, "MD5"},
      {v1::JOB_TYPE_CRC, "CRC"},           {v1::JOB_TYPE_BLAKE256, "blake2b-256"},
      {v1::JOB_TYPE_BLAKE512, "blake2b-512"}, {v1::JOB_TYPE_XX64, "XXH64"}};
  for (auto [t, label] : types) {
    auto a = hashAction(t);
    ASSERT_NE(a, nullptr) << label;
    EXPECT_EQ(a->Label(), label);
  }
  // Job types that exist but compute no checksum must give null too.
  EXPECT_EQ(hashAction(v1::JOB_TYPE_UUID4), nullptr);
  EXPECT_EQ(hashAction(v1::JOB_TYPE_COMMIT), nullptr);
}

}  // namespace
}  // namespace sorrelby::jobs
