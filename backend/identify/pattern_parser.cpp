/*
 * Turns signature text into byte tests and then into sub-sequences with an anchor. A cursor-based
 * parser reads the text once and yields a flat list of pieces: runs of tests, alternatives and
 * gaps. ParseSequence folds that list: runs and alternatives become segments, bounded gaps add up
 * until the next segment takes them, and an unbounded gap closes the current part. Each closed
 * part goes through buildSubSequence, which picks one segment as the anchor and hangs the others
 * on its left and right. A syntax error ends the parse with the parser's message.
 */
#include "identify/pattern_parser.h"

#include <cctype>
#include <limits>

namespace sorrelby::identify {

namespace {

constexpr int64_t kUnbounded = -1;
// Generous bound for counts in gaps; larger values are treated as bad syntax.
constexpr int64_t kMaxCount = int64_t{1} << 40;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A cursor over the text: i_ is the next unread character, and a parse method that returns false
// has recorded its reason through fail(). The text is held as a view, so it must outlive the
// parser.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  struct Piece {
    enum class Kind { Tests, Alts, Gap } kind = Kind::Tests;
    std::vector<ByteTest> tests;
    std::vector<Alternative> alts;
    int64_t gapMin = 0, gapMax = 0;
  };

  bool ParseAll(std::vector<Piece>* out) {
    while (true) {
      skipSpace();
      if (i_ >= s_.size()) return true;
      char c = s_[i_];
      if (c == '(') {
        ++i_;
        Piece p;
        p.kind = Piece::Kind::Alts;
        if (!parseAlternatives(&p.alts)) return false;
        out->push_back(std::move(p));
      } else if (c == '{') {
        Piece p;
        p.kind = Piece::Kind::Gap;
        if (!parseGap(&p.gapMin, &p.gapMax)) return false;
        out->push_back(std::move(p));
      } else if (c == '*') {
        ++i_;
        Piece p;
        p.kind = Piece::Kind::Gap;
        p.gapMin = 0;
        p.gapMax = kUnbounded;
        out->push_back(std::move(p));
      } else {
        std::vector<ByteTest> tests;
        if (!parseUnit(&tests)) return false;
        // Neighbouring units join one run, so 41 42 'CD' gives a single piece of four exact tests
        // that can become one literal.
        if (!out->empty() && out->back().kind == Piece::Kind::Tests) {
          for (auto& t : tests) out->back().tests.push_back(std::move(t));
        } else {
          Piece p;
          p.kind = Piece::Kind::Tests;
          p.tests = std::move(tests);
          out->push_back(std::move(p));
        }
      }
    }
  }

  // A run of units only, for fragments.
  bool ParseRun(std::vector<ByteTest>* out) {
    while (true) {
      skipSpace();
      if (i_ >= s_.size()) return true;
      if (!parseUnit(out)) return false;
    }
  }

  const std::string& error() const { return err_; }

 private:
  bool fail(const std::string& why) {
    if (err_.empty()) err_ = why + " at " + std::to_string(i_) + " in \"" + std::string(s_.substr(0, 200)) + "\"";
    return false;
  }

  void skipSpace() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }

  // Takes two adjacent digits, with no space between them: 4F gives 4 * 16 + 15 = 79. The cursor
  // moves on success alone, so an error points at the byte.
  bool parseHexByte(uint8_t* b) {
    if (i_ + 1 >= s_.size()) return fail("truncated hex byte");
    int h = hexValue(s_[i_]), l = hexValue(s_[i_ + 1]);
    if (h < 0 || l < 0) return fail("bad hex byte");
    *b = static_cast<uint8_t>(h * 16 + l);
    i_ += 2;
    return true;
  }

  // Expects the cursor on the opening quote and appends to out. There is no escape, so the text
  // ends at the next quote and cannot contain one.
  bool parseQuoted(std::string* out) {
    ++i_;  // opening quote
    size_t end = s_.find('\'', i_);
    if (end == std::string_view::npos) return fail("unterminated text");
    out->append(s_.substr(i_, end - i_));
    i_ = end + 1;
    return true;
  }

  // One value inside brackets: a hex byte or a one-character quoted text.
  bool parseValue(uint8_t* b) {
    skipSpace();
    if (i_ < s_.size() && s_[i_] == '\'') {
      std::string t;
      if (!parseQuoted(&t)) return false;
      if (t.size() != 1) return fail("range bound must be one byte");
      *b = static_cast<uint8_t>(t[0]);
      return true;
    }
    return parseHexByte(b);
  }

  // The high bound of a range: hex bytes or quoted text, up to the closing bracket.
  bool parseBound(std::string* out) {
    while (true) {
      skipSpace();
      if (i_ >= s_.size()) return fail("unterminated bracket");
      if (s_[i_] == ']') break;
      if (s_[i_] == '\'') {
        if (!parseQuoted(out)) return false;
      } else {
        uint8_t b = 0;
        if (!parseHexByte(&b)) return false;
        out->push_back(static_cast<char>(b));
      }
    }
    if (out->empty()) return fail("empty range bound");
    return true;
  }

  // Picks the test kind from the contents: [41] is Exact, ['abc'] a Set of three members,
  // ['a'-'c'] a Range from 0x61 to 0x63, [0000:1000] a SequenceRange of two bytes, and [!0000] a
  // NotSequence. All bytes collected before ':' or '-' form the low bound together.
  bool parseBracket(std::vector<ByteTest>* out) {
    ++i_;  // '['
    skipSpace();
    ByteTest t;
    if (i_ < s_.size() && s_[i_] == '!') {
      t.negate = true;
      ++i_;
      skipSpace();
    }
    if (i_ < s_.size() && (s_[i_] == '&' || s_[i_] == '~')) {
      t.kind = s_[i_] == '&' ? ByteTest::Kind::MaskAll : ByteTest::Kind::MaskAny;
      ++i_;
      if (!parseValue(&t.lo)) return false;
    } else {
      std::string bytes;
      bool ranged = false;
      while (true) {
        skipSpace();
        if (i_ >= s_.size()) return fail("unterminated bracket");
        if (s_[i_] == ']') break;
        if (s_[i_] == '\'') {
          std::string q;
          if (!parseQuoted(&q)) return false;
          bytes += q;
        } else {
          uint8_t b = 0;
          if (!parseHexByte(&b)) return false;
          bytes.push_back(static_cast<char>(b));
        }
        skipSpace();
        if (i_ < s_.size() && (s_[i_] == ':' || s_[i_] == '-')) {
          ++i_;
          std::string hi;
          if (!parseBound(&hi)) return false;
          if (hi.size() != bytes.size()) return fail("range bounds differ in length");
          // Reversed bounds are accepted. std::string compares chars as unsigned bytes, so 0x80
          // and above sort after 0x7F.
          if (bytes > hi) std::swap(bytes, hi);
          if (bytes.size() == 1) {
            t.kind = ByteTest::Kind::Range;
            t.lo = static_cast<uint8_t>(bytes[0]);
            t.hi = static_cast<uint8_t>(hi[0]);
          } else {
            t.kind = ByteTest::Kind::SequenceRange;
            t.bytes = bytes;
            t.high = hi;
          }
          ranged = true;
          skipSpace();
          break;
        }
      }
      if (!ranged) {
        if (bytes.empty()) return fail("empty bracket");
        if (bytes.size() == 1) {
          t.kind = ByteTest::Kind::Exact;
          t.lo = static_cast<uint8_t>(bytes[0]);
        } else if (t.negate) {
          // A negated run: the bytes at this place are anything but this sequence.
          t.kind = ByteTest::Kind::NotSequence;
          // This kind already carries the negation. Single bytes, ranges and masks keep the flag
          // instead.
          t.negate = false;
          t.bytes = bytes;
        } else {
          t.kind = ByteTest::Kind::Set;
          t.bytes = bytes;
        }
      }
    }
    skipSpace();
    if (i_ >= s_.size() || s_[i_] != ']') return fail("expected ]");
    ++i_;
    out->push_back(std::move(t));
    return true;
  }

  // Needs an unread character at the cursor; callers skip spaces and check for the end first.
  // Quoted text adds one test per character, the other forms one test each.
  bool parseUnit(std::vector<ByteTest>* out) {
    char c = s_[i_];
    if (c == '\'') {
      std::string q;
      if (!parseQuoted(&q)) return false;
      for (char ch : q) {
        ByteTest t;
        t.kind = ByteTest::Kind::Exact;
        t.lo = static_cast<uint8_t>(ch);
        out->push_back(t);
      }
      return true;
    }
    if (c == '?') {
      if (i_ + 1 >= s_.size() || s_[i_ + 1] != '?') return fail("expected ??");
      i_ += 2;
      out->push_back(ByteTest{});
      return true;
    }
    if (c == '[') return parseBracket(out);
    uint8_t b;
    if (!parseHexByte(&b)) return false;
    ByteTest t;
    t.kind = ByteTest::Kind::Exact;
    t.lo = b;
    out->push_back(t);
    return true;
  }

  // Unlike parseGap and parseBracket, starts after the opening character, which ParseAll has
  // taken. Branches hold units alone: a nested '(' or a gap fails in parseUnit.
  bool parseAlternatives(std::vector<Alternative>* alts) {
    Alternative cur;
    while (true) {
      skipSpace();
      if (i_ >= s_.size()) return fail("unterminated alternatives");
      char c = s_[i_];
      if (c == '|' || c == ')') {
        ++i_;
        cur.Finish();
        alts->push_back(std::move(cur));
        cur = Alternative{};
        if (c == ')') return true;
        continue;
      }
      if (!parseUnit(&cur.tests)) return false;
    }
  }

  bool parseNumber(int64_t* v) {
    skipSpace();
    size_t start = i_;
    int64_t n = 0;
    while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) {
      n = n * 10 + (s_[i_] - '0');
      // Testing after each digit keeps n at or below 2^40 before the next multiplication, so the
      // int64_t cannot overflow.
      if (n > kMaxCount) return fail("number too large");
      ++i_;
    }
    if (i_ == start) return fail("expected number");
    *v = n;
    return true;
  }

  bool parseGap(int64_t* mn, int64_t* mx) {
    ++i_;  // '{'
    if (!parseNumber(mn)) return false;
    skipSpace();
    *mx = *mn;
    if (i_ < s_.size() && s_[i_] == '-') {
      ++i_;
      skipSpace();
      if (i_ < s_.size() && s_[i_] == '*') {
        ++i_;
        *mx = kUnbounded;
      } else if (!parseNumber(mx)) {
        return false;
      }
    }
    skipSpace();
    if (i_ >= s_.size() || s_[i_] != '}') return fail("expected }");
    ++i_;
    // {6-2} becomes 2 to 6. The unbounded marker is -1 and would look smaller than the minimum of
    // {2-*}, so it is kept out of the swap.
    if (*mx != kUnbounded && *mx < *mn) std::swap(*mn, *mx);
    return true;
  }

  std::string_view s_;
  size_t i_ = 0;
  std::string err_;
};

// Builds one sub-sequence from segments with the gaps between them; the longest literal
// segment becomes the anchor.
SubSequence buildSubSequence(std::vector<Segment> segs, std::vector<std::pair<int64_t, int64_t>> gaps,
                             int64_t minOffset, int64_t maxOffset) {
  size_t best = 0;
  int64_t bestScore = -1;
  for (size_t i = 0; i < segs.size(); ++i) {
    // Runs from ParseSequence arrive unfinished, and the score reads the literal form that Finish
    // computes.
    for (auto& a : segs[i].alts) a.Finish();
    // Length decides first and a lone literal breaks ties: a 4-byte literal scores 9, a 4-byte run
    // with a wildcard 8, a 5-byte run with a wildcard 10. On equal scores the earlier segment
    // stays.
    int64_t score = segs[i].MinLength() * 2 + (segs[i].alts.size() == 1 && segs[i].alts[0].isLiteral ? 1 : 0);
    if (score > bestScore) {
      bestScore = score;
      best = i;
    }
  }
  SubSequence sub;
  sub.minOffset = minOffset;
  sub.maxOffset = maxOffset;
  sub.anchor = std::move(segs[best]);
  // Walks outwards from the anchor so that left[0] touches it. The gap on the anchor's side is
  // gaps[i + 1] here but gaps[i] on the right: with the anchor at 1, segment 0 takes gaps[1] and
  // segment 2 takes gaps[2].
  for (size_t i = best; i-- > 0;) {
    Segment s = std::move(segs[i]);
    for (auto& a : s.alts) {
      a.gapMin = gaps[i + 1].first;
      a.gapMax = gaps[i + 1].second;
    }
    sub.left.push_back(std::move(s));
  }
  for (size_t i = best + 1; i < segs.size(); ++i) {
    Segment s = std::move(segs[i]);
    for (auto& a : s.alts) {
      a.gapMin = gaps[i].first;
      a.gapMax = gaps[i].second;
    }
    sub.right.push_back(std::move(s));
  }
  sub.Finish();
  return sub;
}

}  // namespace

bool ParseAlternative(std::string_view text, Alternative* out, std::string* error) {
  Parser p(text);
  out->tests.clear();
  if (!p.ParseRun(&out->tests)) {
    if (error) *error = p.error();
    return false;
  }
  if (out->tests.empty()) {
    if (error) *error = "empty fragment";
    return false;
  }
  out->Finish();
  return true;
}

// Appends to out without clearing it. On failure nothing has been added, because sub-sequences are
// built after the whole text has parsed.
bool ParseSequence(std::string_view text, int64_t minOffset, int64_t maxOffset,
                   std::vector<SubSequence>* out, std::string* error) {
  Parser p(text);
  std::vector<Parser::Piece> pieces;
  if (!p.ParseAll(&pieces)) {
    if (error) *error = p.error();
    return false;
  }
  std::vector<Segment> segs;
  std::vector<std::pair<int64_t, int64_t>> gaps;  // gaps[i]: before segs[i]
  int64_t pendMin = 0, pendMax = 0;
  int64_t partMin = minOffset, partMax = maxOffset;
  size_t produced = 0;

  auto pushSegment = [&](Segment s) {
    if (segs.empty()) {
      // A gap before the first segment widens the part's own offset window.
      partMin += pendMin;
      // With offsets 0 to 0, a leading {4-8} moves the window to 4 to 8. A negative maximum means
      // no limit and stays as it is.
      if (partMax >= 0) partMax += pendMax;
      // A placeholder that keeps the indexes of gaps and segs equal; buildSubSequence never reads
      // gaps[0].
      gaps.emplace_back(0, 0);
    } else {
      gaps.emplace_back(pendMin, pendMax);
    }
    pendMin = pendMax = 0;
    segs.push_back(std::move(s));
  };
  auto finishPart = [&]() {
    if (segs.empty()) return;
    out->push_back(buildSubSequence(std::move(segs), std::move(gaps), partMin, partMax));
    ++produced;
    segs.clear();
    gaps.clear();
  };

  for (auto& piece : pieces) {
    switch (piece.kind) {
      case Parser::Piece::Kind::Tests: {
        Segment s;
        Alternative a;
        a.tests = std::move(piece.tests);
        s.alts.push_back(std::move(a));
        pushSegment(std::move(s));
        break;
      }
      case Parser::Piece::Kind::Alts: {
        Segment s;
        s.alts = std::move(piece.alts);
        pushSegment(std::move(s));
        break;
      }
      case Parser::Piece::Kind::Gap:
        if (piece.gapMax == kUnbounded) {
          // {2-4} followed by {3-*} leaves a minimum of 2 + 3 = 5 for the next part; the pending
          // maximum has no effect once there is no upper limit.
          int64_t carry = pendMin + piece.gapMin;
          finishPart();
          pendMin = pendMax = 0;
          partMin = carry;
          partMax = kUnbounded;
        } else {
          pendMin += piece.gapMin;
          pendMax += piece.gapMax;
        }
        break;
    }
  }
  // A fixed gap after the last segment still takes bytes: keep them as wildcards.
  if (!segs.empty() && pendMin > 0 && pendMin <= 4096) {
    Segment s;
    Alternative a;
    a.tests.resize(static_cast<size_t>(pendMin));
    s.alts.push_back(std::move(a));
    // Reset first, or pushSegment would put the same gap in front of the wildcards and count it
    // twice.
    pendMin = pendMax = 0;
    pushSegment(std::move(s));
  }
  finishPart();
  if (produced == 0) {
    if (error) *error = "empty sequence";
    return false;
  }
  return true;
}

}  // namespace sorrelby::identify
