// The sequence syntax, offset windows, fragments, priorities and the extension hint, on small
// hand-written signature sets.
#include <gtest/gtest.h>

#include "identify/byte_matcher.h"
#include "identify/byte_source.h"
#include "identify/cached_reader.h"
#include "identify/engine.h"
#include "identify/pattern_parser.h"

namespace sorrelby::identify {
namespace {

// Wraps one parsed sequence in a signature, so a table row exercises parser and matcher together;
// minOff and maxOff bound the distance from the anchor. After a failed parse the match still runs,
// so read a row's first failure first.
bool matches(Anchor anchor, const std::string& text, int64_t minOff, int64_t maxOff, const std::string& data) {
  InternalSignature sig;
  ByteSequence seq;
  seq.anchor = anchor;
  std::string err;
  EXPECT_TRUE(ParseSequence(text, minOff, maxOff, &seq.subs, &err)) << text << ": " << err;
  sig.sequences.push_back(std::move(seq));
  MemoryByteSource src(data);
  CachedReader reader(src);
  ByteMatcher m(reader);
  std::vector<MatchSpan> spans;
  return m.Match(sig, &spans);
}

// [!4142] negates the two-byte value as a whole: AC passes although its first byte agrees. [~03]
// accepts 02, which shares one of the mask's two bits, and refuses 04, which shares none.
// [0000:1000] compares with the first byte most significant, so 0F FF is inside and 10 01 outside.
TEST(SequenceSyntax, Table) {
  const Anchor B = Anchor::BOF, E = Anchor::EOF_, V = Anchor::Variable;
  struct Case {
    Anchor anchor;
    const char* text;
    // For E the window counts the bytes left after the match: with two zeros behind it 3B fits 0
    // to 4, with five it does not. For V a max of -1 sets no upper limit, but min still holds:
    // with min 5 the ABC at offset 0 does not count.
    int64_t min, max;
    // Rows with zero bytes pass an explicit length, as a plain literal would end at the first
    // zero.
    std::string data;
    bool want;
  } cases[] = {
      {B, "4142", 0, 0, "ABC", true},
      {B, "4142", 0, 0, "XAB", false},
      {B, "4142", 0, 1, "XAB", true},
      {B, "41 42", 1, 1, "XAB", true},
      {B, "41??43", 0, 0, "AXC", true},
      {B, "41??43", 0, 0, "ABD", false},
      {B, "41{2}44", 0, 0, "A..D", true},
      {B, "41{2}44", 0, 0, "A.D", false},
      {B, "41{1-3}44", 0, 0, "A...D", true},
      {B, "41{1-3}44", 0, 0, "A....D", false},
      {B, "41{2-*}44", 0, 0, "A.......D", true},
      {B, "41{2-*}44", 0, 0, "A.D", false},
      {B, "41*44", 0, 0, "AD", true},
      {B, "[41:43]", 0, 0, "B", true},
      {B, "[41:43]", 0, 0, "D", false},
      {B, "[!41]", 0, 0, "B", true},
      {B, "[!41]", 0, 0, "A", false},
      {B, "[!41:43]", 0, 0, "B", false},
      {B, "[!4142]", 0, 0, "AC", true},
      {B, "[!4142]", 0, 0, "AB", false},
      {B, "(4142|43)44", 0, 0, "ABD", true},
      {B, "(4142|43)44", 0, 0, "CD", true},
      {B, "(4142|43)44", 0, 0, "AD", false},
      {B, "'Word.' ['6'-'7'] 00", 0, 0, std::string("Word.6\0", 7), true},
      {B, "'Word.' ['6'-'7'] 00", 0, 0, std::string("Word.8\0", 7), false},
      {B, "[&01]", 0, 0, "\x03", true},
      {B, "[&01]", 0, 0, "\x02", false},
      {B, "[~03]", 0, 0, "\x02", true},
      {B, "[~03]", 0, 0, "\x04", false},
      {B, "[!&01]", 0, 0, "\x02", true},
      {B, "[0000:1000]", 0, 0, std::string("\x0F\xFF", 2), true},
      {B, "[0000:1000]", 0, 0, std::string("\x10\x01", 2), false},
      {E, "3B", 0, 4, std::string("GIF;\0\0", 6), true},
      {E, "3B", 0, 4, std::string("GIF;\0\0\0\0\0", 9), false},
      {E, "4142", 0, 0, "xxAB", true},
      {V, "4142", 0, -1, "xxxxxxABxx", true},
      {V, "4142", 0, -1, "xxxxxxAxBx", false},
      {V, "4142{0-2}43", 5, -1, "ABC..AB.C", true},
      {V, "4142{0-2}43", 5, -1, "ABC..AB...C", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(matches(c.anchor, c.text, c.min, c.max, c.data), c.want) << c.text << " on \"" << c.data << "\"";
}

// Empty text must be an error too, not a sequence that matches everywhere. What err says is left
// unchecked.
TEST(SequenceSyntax, BadSyntaxIsRejected) {
  for (const char* bad : {"4", "[41", "(41", "{x}", "ZZ", "41{3-", "[41:]", "'open", ""}) {
    std::vector<SubSequence> subs;
    std::string err;
    EXPECT_FALSE(ParseSequence(bad, 0, 0, &subs, &err)) << bad;
  }
}

// A signature file in the DROID layout with the given signatures and formats.
std::string droidFile(const std::string& signatures, const std::string& formats) {
  // The arguments go in as raw XML, so they must be complete elements with special characters
  // already escaped.
  return "<?xml version=\"1.0\"?><FFSignatureFile Version=\"1\" "
         "xmlns=\"http://www.nationalarchives.gov.uk/pronom/SignatureFile\"><InternalSignatureCollection>" +
         signatures + "</InternalSignatureCollection><FileFormatCollection>" + formats +
         "</FileFormatCollection></FFSignatureFile>";
}

const char* kNoContainers = "<ContainerSignatureMapping><ContainerSignatures/></ContainerSignatureMapping>";

// Keeps the order of the results, so comparing with fmt/12+fmt/13 also checks which comes first.
std::string ids(const std::vector<Identification>& v) {
  std::string out;
  for (const auto& i : v) out += (out.empty() ? "" : "+") + i.id;
  return out;
}

// The window 0 to 0 applies to the left fragment here, not to PE: in the first row MZ sits at 0
// and PE at 4, a gap of 2, and that matches, while one byte before MZ breaks it. The two right
// fragments share Position 1 and so are alternatives.
TEST(Signatures, FragmentsAroundTheAnchor) {
  // "MZ" at the start, "PE\0\0" 2 to 100 bytes after it, then 01 exactly 4 bytes on, or 02 or 03.
  std::string sigs =
      "<InternalSignature ID=\"1\"><ByteSequence Reference=\"BOFoffset\">"
      "<SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\"><Sequence>50450000</Sequence>"
      "<LeftFragment MinOffset=\"2\" MaxOffset=\"100\" Position=\"1\">4D5A</LeftFragment>"
      "<RightFragment MinOffset=\"4\" MaxOffset=\"4\" Position=\"1\">01</RightFragment>"
      "<RightFragment MinOffset=\"4\" MaxOffset=\"4\" Position=\"1\">[02:03]</RightFragment>"
      "</SubSequence></ByteSequence></InternalSignature>";
  std::string formats = "<FileFormat ID=\"1\" PUID=\"fmt/1\" Name=\"Exe\"><InternalSignatureID>1</InternalSignatureID>"
                        "<Extension>exe</Extension></FileFormat>";
  EngineResult e = Engine::LoadFromTexts(droidFile(sigs, formats), kNoContainers, "fmt/1\tExecutable\n");
  ASSERT_TRUE(e) << e.error;
  struct Case {
    // The lengths keep the zero bytes after PE. In the second row 12 takes in "res" after the 03,
    // so bytes behind the last fragment must do no harm.
    std::string data;
    bool want;
  } cases[] = {
      {std::string("MZ..PE\0\0....\x01", 13), true},
      {std::string("MZ") + std::string(60, '.') + std::string("PE\0\0....\x03rest", 12), true},
      {std::string("MZPE\0\0....\x01", 11), false},                        // gap below 2
      {std::string("xMZ..PE\0\0....\x01", 14), false},                    // not at the start
      {std::string("MZ..PE\0\0...\x01", 12), false},                      // right gap 3, not 4
      {std::string("MZ") + std::string(101, '.') + std::string("PE\0\0....\x01", 9), false},  // gap above 100
  };
  for (const Case& c : cases) {
    MemoryByteSource src(c.data);
    auto v = e.engine->Identify("a.exe", src);
    // v[0] is read for the rows that must not match as well, so Identify has to return at least
    // one entry even then.
    EXPECT_EQ(v[0].id == "fmt/1", c.want) << c.data.size() << " bytes: " << ids(v);
    if (c.want) {
      EXPECT_EQ(v[0].formatClass, "Executable");
    }
  }
}

// Bytes AB hit signatures 1 and 2, and the priority of format 11 must remove format 10. Signatures
// 3 and 4 are identical and their formats have no priority between them, which leaves a tie for
// the extension to break.
TEST(Signatures, PrioritiesAndTheExtensionHint) {
  auto bofSig = [](int id, const char* seq) {
    return "<InternalSignature ID=\"" + std::to_string(id) +
           "\"><ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" "
           "SubSeqMaxOffset=\"0\"><Sequence>" +
           seq + "</Sequence></SubSequence></ByteSequence></InternalSignature>";
  };
  std::string sigs = bofSig(1, "41") + bofSig(2, "4142") + bofSig(3, "5858") + bofSig(4, "5858");
  // HasPriorityOverFileFormatID refers to the ID attribute, 10, not to the PUID fmt/10.
  std::string formats =
      "<FileFormat ID=\"10\" PUID=\"fmt/10\" Name=\"Generic A\"><InternalSignatureID>1</InternalSignatureID>"
      "<Extension>a</Extension></FileFormat>"
      "<FileFormat ID=\"11\" PUID=\"fmt/11\" Name=\"Specific AB\"><InternalSignatureID>2</InternalSignatureID>"
      "<Extension>ab</Extension><HasPriorityOverFileFormatID>10</HasPriorityOverFileFormatID></FileFormat>"
      "<FileFormat ID=\"12\" PUID=\"fmt/12\" Name=\"X one\"><InternalSignatureID>3</InternalSignatureID>"
      "<Extension>x1</Extension></FileFormat>"
      "<FileFormat ID=\"13\" PUID=\"fmt/13\" Name=\"X two\"><InternalSignatureID>4</InternalSignatureID>"
      "<Extension>x2</Extension></FileFormat>";
  EngineResult e = Engine::LoadFromTexts(droidFile(sigs, formats), kNoContainers, "");
  ASSERT_TRUE(e) << e.error;
  auto run = [&](const char* name, const char* bytes) {
    // With parentheses instead of braces this line would declare a function. The view ends at the
    // first zero byte, so run suits only data without one.
    MemoryByteSource src{std::string_view(bytes)};
    return e.engine->Identify(name, src);
  };
  EXPECT_EQ(ids(run("f.a", "AB")), "fmt/11");  // the more specific format wins, whatever the name
  EXPECT_EQ(run("f.a", "AB")[0].warning, "extension mismatch");
  EXPECT_EQ(ids(run("f.a", "AC")), "fmt/10");
  EXPECT_EQ(ids(run("f.x2", "XX")), "fmt/13");  // equals: the extension picks
  // zz belongs to neither format, so the tie stays and both are returned.
  auto both = run("f.zz", "XX");
  EXPECT_EQ(ids(both), "fmt/12+fmt/13");
  EXPECT_EQ(both[1].warning, "extension mismatch");
}

}  // namespace
}  // namespace sorrelby::identify
