/*
 * Tests byte patterns at one position and works out in advance how long they can be.
 * SubSequence::Finish must run once the tests are filled in: it finishes the alternatives first,
 * because the segment lengths and side bounds are built from the lengths that step sets. MatchAt
 * and Matches do no bounds checks, so the caller must provide enough readable bytes.
 */
#include "identify/pattern.h"

#include <algorithm>
#include <cstring>

namespace sorrelby::identify {

bool ByteTest::Matches(const uint8_t* p) const {
  bool hit = false;
  switch (kind) {
    case Kind::Exact: hit = *p == lo; break;
    case Kind::Any: hit = true; break;
    case Kind::Range: hit = *p >= lo && *p <= hi; break;
    case Kind::MaskAll: hit = (*p & lo) == lo; break;
    case Kind::MaskAny: hit = (*p & lo) != 0; break;
    case Kind::Set: hit = bytes.find(static_cast<char>(*p)) != std::string::npos; break;
    case Kind::NotSequence:
      // Returns directly, so negate has no effect on this kind.
      return std::memcmp(p, bytes.data(), bytes.size()) != 0;
    case Kind::SequenceRange:
      hit = std::memcmp(p, bytes.data(), bytes.size()) >= 0 && std::memcmp(p, high.data(), high.size()) <= 0;
      break;
  }
  return hit != negate;
}

// Exact tests for 50 4B collapse into a two-byte literal that MatchAt compares in one go; a single
// test of another kind keeps the whole list.
void Alternative::Finish() {
  if (tests.empty()) {
    // Already finished as a literal (its tests were dropped), or an empty alternative.
    isLiteral = true;
    length = static_cast<int64_t>(literal.size());
    return;
  }
  length = 0;
  isLiteral = true;
  literal.clear();
  for (const ByteTest& t : tests) {
    length += t.Length();
    if (t.kind == ByteTest::Kind::Exact && !t.negate) {
      literal.push_back(static_cast<char>(t.lo));
    } else {
      isLiteral = false;
    }
  }
  if (!isLiteral) {
    literal.clear();
  } else {
    tests.clear();  // the literal says it all
    tests.shrink_to_fit();
  }
}

bool Alternative::MatchAt(const uint8_t* p) const {
  if (isLiteral) return std::memcmp(p, literal.data(), literal.size()) == 0;
  for (const ByteTest& t : tests) {
    if (!t.Matches(p)) return false;
    p += t.Length();
  }
  return true;
}

int64_t Segment::MinLength() const {
  int64_t m = alts.empty() ? 0 : alts.front().length;
  for (const Alternative& a : alts) m = std::min(m, a.length);
  return m;
}

int64_t Segment::MaxLength() const {
  int64_t m = 0;
  for (const Alternative& a : alts) m = std::max(m, a.length);
  return m;
}

namespace {
// Sums the shortest and longest reach of each segment, gap included: alternatives with gap 0 to 4
// and length 2, or gap 1 and length 5, add 2 to lo and 6 to hi.
void sideBounds(const std::vector<Segment>& side, int64_t* lo, int64_t* hi) {
  *lo = 0;
  *hi = 0;
  for (const Segment& s : side) {
    int64_t mn = -1, mx = 0;
    for (const Alternative& a : s.alts) {
      int64_t l = a.gapMin + a.length, h = a.gapMax + a.length;
      mn = mn < 0 ? l : std::min(mn, l);
      mx = std::max(mx, h);
    }
    *lo += std::max<int64_t>(mn, 0);
    *hi += mx;
  }
}
}  // namespace

void SubSequence::Finish() {
  for (Alternative& a : anchor.alts) a.Finish();
  for (Segment& s : left)
    for (Alternative& a : s.alts) a.Finish();
  for (Segment& s : right)
    for (Alternative& a : s.alts) a.Finish();
  sideBounds(left, &minLeft, &maxLeft);
  sideBounds(right, &minRight, &maxRight);
  anchorMin = anchor.MinLength();
  anchorMax = anchor.MaxLength();
}

}  // namespace sorrelby::identify
