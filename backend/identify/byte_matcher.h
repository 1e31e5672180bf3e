#pragma once
// Tests internal signatures against one stream.
#include <vector>

#include "identify/cached_reader.h"
#include "identify/pattern.h"
#include "identify/signature_set.h"

namespace sorrelby::identify {

class ByteMatcher {
 public:
  explicit ByteMatcher(CachedReader& reader) : reader_(reader) {}

  // True when every byte sequence of sig matches; spans then hold the matched stretches.
  bool Match(const InternalSignature& sig, std::vector<MatchSpan>* spans);

 private:
  struct Hit {
    int64_t start, end;
  };
  bool matchSequence(const ByteSequence& seq, std::vector<MatchSpan>* spans);
  bool matchForward(const ByteSequence& seq, size_t index, int64_t prevEnd, std::vector<MatchSpan>* spans, int* budget);
  bool matchBackward(const ByteSequence& seq, size_t index, int64_t prevStart, std::vector<MatchSpan>* spans, int* budget);
  // Sub-sequences starting within [lo, hi], earliest first.
  void findForward(const SubSequence& sub, int64_t lo, int64_t hi, size_t maxHits, std::vector<Hit>* out);
  // Sub-sequences ending within [lo, hi], latest first.
  void findBackward(const SubSequence& sub, int64_t lo, int64_t hi, size_t maxHits, std::vector<Hit>* out);
  // Where the left fragments may start / the right fragments may end, given the anchor's edge.
  bool leftStarts(const SubSequence& sub, const uint8_t* base, int64_t baseOff, int64_t baseEnd, int64_t edge);
  bool rightEnds(const SubSequence& sub, const uint8_t* base, int64_t baseOff, int64_t baseEnd, int64_t edge);

  CachedReader& reader_;
  std::vector<int64_t> cur_, next_, starts_, ends_;
};

}  // namespace sorrelby::identify
