#pragma once
// Compiled byte patterns of PRONOM signatures: byte tests, alternatives, fragments around an
// anchor, sub-sequences with their offset windows, and byte sequences anchored at BOF, EOF or
// anywhere.
#include <cstdint>
#include <string>
#include <vector>

namespace sorrelby::identify {

// A test of one byte, or of a run of bytes for a negated multi-byte sequence ("[!0000]").
struct ByteTest {
  enum class Kind : uint8_t { Exact, Any, Range, MaskAll, MaskAny, Set, NotSequence, SequenceRange };
  Kind kind = Kind::Any;
  bool negate = false;
  uint8_t lo = 0;    // Exact: the byte; Range: low bound; MaskAll/MaskAny: the mask
  uint8_t hi = 0;    // Range: high bound (inclusive)
  std::string bytes;  // Set: the members; NotSequence: the run that must not occur;
                      // SequenceRange: the low bound of a multi-byte range ("[0000:1000]")
  std::string high;   // SequenceRange: the high bound, as long as bytes

  int64_t Length() const {
    return kind == Kind::NotSequence || kind == Kind::SequenceRange ? static_cast<int64_t>(bytes.size()) : 1;
  }
  bool Matches(const uint8_t* p) const;
};

// One way of matching a fragment: a fixed-length run of tests, and the gap allowed between it
// and its neighbour on the anchor's side.
struct Alternative {
  std::vector<ByteTest> tests;  // empty once finished as a literal
  std::string literal;  // the bytes, when every test is an exact byte
  bool isLiteral = false;
  int64_t length = 0;
  int64_t gapMin = 0;
  int64_t gapMax = 0;

  void Finish();  // computes length and the literal form
  bool MatchAt(const uint8_t* p) const;
};

// A place in the pattern filled by any one of its alternatives.
struct Segment {
  std::vector<Alternative> alts;
  int64_t MinLength() const;
  int64_t MaxLength() const;
};

// An anchor with fragments on either side. Offsets bound where the sub-sequence may lie:
// for the first one of a BOF (or variable) sequence, its start counted from the beginning of the
// stream; for the first one of an EOF sequence, the distance from its end to the end of the
// stream; for later ones, the distance from the previous sub-sequence.
struct SubSequence {
  Segment anchor;
  std::vector<Segment> left;   // left[0] touches the anchor, later ones lie further left
  std::vector<Segment> right;  // right[0] touches the anchor, later ones lie further right
  int64_t minOffset = 0;
  int64_t maxOffset = -1;  // -1: no limit

  // Derived bounds of the bytes the fragments may span on each side, gaps included.
  int64_t minLeft = 0, maxLeft = 0, minRight = 0, maxRight = 0;
  int64_t anchorMin = 0, anchorMax = 0;
  // Index of the anchor in the set's ScanTable when it is a literal searched without an upper
  // bound; -1 otherwise.
  int scanLiteral = -1;
  void Finish();
};

enum class Anchor : uint8_t { BOF, EOF_, Variable };

struct ByteSequence {
  Anchor anchor = Anchor::BOF;
  std::vector<SubSequence> subs;
};

// A matched stretch of the stream, reported in the basis text as [offset length].
struct MatchSpan {
  int64_t offset = 0;
  int64_t length = 0;
};

}  // namespace sorrelby::identify
