#pragma once
// Tests internal signatures against one stream.
#include <unordered_map>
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

  // Sorted positions in the current region where alt matches; computed once per region for
  // fragments with wide gaps, so repeated anchors do not rescan the same bytes.
  const std::vector<int64_t>& occurrences(const Alternative& alt, const uint8_t* base, int64_t baseOff, int64_t baseEnd);

  CachedReader& reader_;
  const uint8_t* regionData_ = nullptr;
  int64_t regionStart_ = -1, regionEnd_ = -1;
  std::unordered_map<const Alternative*, std::vector<int64_t>> occurrences_;
  std::vector<int64_t> cur_, next_, starts_, ends_;
  std::vector<std::vector<Hit>> pool_;  // hits per sub-sequence depth, reused across calls
};

}  // namespace sorrelby::identify
