/*
 * Runs the tag-file functions on literal texts, with no bag on disk. Path, declaration and
 * algorithm cases pair an input with the exact result wanted, while the manifest and Payload-Oxum
 * cases compare the whole problem list. The wording, order and line numbers of those messages are
 * therefore pinned too, and rewording one means changing it here.
 */
#include "verify/bag_validate_tags.h"

#include <gtest/gtest.h>

namespace sorrelby::jobs {
namespace {

TEST(BagValidateTagsTest, ManifestPathsAreDecodedAndKeptInsideTheBag) {
  // ".." may climb only within the bag: in "data/../../secret" the first one reaches the bag's
  // root and the second leaves it. "data/.." stops at the root itself, which leaves no path, so
  // nothing is wanted there either.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"data/a b.txt", "data/a b.txt"},
      {"data/./x//y.txt", "data/x/y.txt"},
      {"data/sub/../z.txt", "data/z.txt"},
      {"data/100%25.txt", "data/100%.txt"},
      {"data/a%0Ab%0dc", "data/a\nb\rc"},
      {"data/%41%2", "data/%41%2"},  // only %0A, %0D and %25 are encodings
      {"data/../../secret", std::nullopt},
      {"../bag/data/a", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"data/..", std::nullopt},
  };
  for (const auto& [raw, want] : cases)
    EXPECT_EQ(NormaliseBagPath(DecodeManifestPath(raw)), want) << raw;
  // The length 8 keeps the NUL and the "b" after it; built from the bare literal, the string would
  // end at the NUL and be the valid path "data/a".
  EXPECT_EQ(NormaliseBagPath(std::string("data/a\0b", 8)), std::nullopt);
}

TEST(BagValidateTagsTest, ManifestLinesInEveryLineEndingAndTheirProblems) {
  std::vector<std::string> problems;
  // The byte-order mark is a literal of its own because a hex escape takes in every hex digit that
  // follows, so "\xBFaa" would be read as one escape.
  auto entries = ParseManifest("manifest-md5.txt",
                               "\xEF\xBB\xBF" "aa  data/one two.txt\r\n"
                               "bb\t*data/two\r"
                               "# a comment\n"
                               "\n"
                               "cc\n"
                               "dd data/one two.txt\n"
                               "ee data/../../x",
                               problems);
  // An assertion that stops the test, since the lines below index both entries.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].checksum, "aa");
  EXPECT_EQ(entries[0].path, "data/one two.txt");
  EXPECT_EQ(entries[1].path, "data/two");
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "manifest-md5.txt line 5: not a \"checksum path\" line",
                          "manifest-md5.txt line 6: data/one two.txt is listed twice",
                          "manifest-md5.txt line 7: data/../../x is not a path inside the bag; "
                          "not followed"}));
}

TEST(BagValidateTagsTest, DeclarationAndOxum) {
  const std::vector<std::pair<std::string, std::string>> declarations = {
      {"BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8\n", ""},
      {"BagIt-Version: 0.97\r\nTag-File-Character-Encoding: utf-8", ""},
      {"\xEF\xBB\xBF" "BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8\n",
       "bagit.txt: must not begin with a byte-order mark"},
      {"BagIt-Version: 2.0\nTag-File-Character-Encoding: UTF-8\n",
       "bagit.txt: BagIt-Version 2.0 is not supported"},
      {"Tag-File-Character-Encoding: UTF-8\n", "bagit.txt: no BagIt-Version line"},
      {"BagIt-Version: 1.0\nTag-File-Character-Encoding: ISO-8859-1\n",
       "bagit.txt: Tag-File-Character-Encoding ISO-8859-1 is not supported (only UTF-8)"},
  };
  for (const auto& [text, want] : declarations) {
    std::vector<std::string> problems;
    CheckDeclaration(text, problems);
    // Only the first problem is compared, and an empty text stands for none.
    EXPECT_EQ(problems.empty() ? "" : problems[0], want) << text;
  }
  std::vector<std::string> problems;
  CheckOxum("17.3", 17, 3, problems);
  // Leading zeros are accepted, so the two counts are compared as numbers and not as text.
  CheckOxum("0017.03", 17, 3, problems);
  EXPECT_TRUE(problems.empty());
  CheckOxum("17", 17, 3, problems);
  CheckOxum("16.3", 17, 3, problems);
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "bag-info.txt: Payload-Oxum 17 is not OCTETS.FILES",
                          "bag-info.txt: Payload-Oxum 16.3 does not match the payload (17 bytes "
                          "in 3 files)"}));
}

TEST(BagValidateTagsTest, AlgorithmNamesMapToTheChecksumLabels) {
  EXPECT_EQ(ManifestAlgorithm("manifest-sha256.txt", false), "sha256");
  EXPECT_EQ(ManifestAlgorithm("tagmanifest-md5.txt", true), "md5");
  EXPECT_EQ(ManifestAlgorithm("tagmanifest-md5.txt", false), std::nullopt);
  EXPECT_EQ(ManifestAlgorithm("manifest-.txt", false), std::nullopt);
  EXPECT_EQ(BagAlgorithmLabel("sha512"), "SHA512");
  EXPECT_EQ(BagAlgorithmLabel("md5"), "MD5");
  // The label is not always the upper-case form of the name, so changing the case alone would not
  // give it.
  EXPECT_EQ(BagAlgorithmLabel("blake2b256"), "blake2b-256");
  EXPECT_EQ(BagAlgorithmLabel("sha3_256"), "");
}

}  // namespace
}  // namespace sorrelby::jobs
