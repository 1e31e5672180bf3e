#pragma once
// Tests internal signatures against one stream.
#include <memory>
#include <unordered_map>
#include <vector>

#include "identify/cached_reader.h"
#include "identify/pattern.h"
#include "identify/scan_index.h"
#include "identify/signature_set.h"

namespace sorrelby::identify {

class ByteMatcher {
 public:
  // With a scan table, long unbounded searches share one pass over the stream.
  explicit ByteMatcher(CachedReader& reader, const ScanTable* scanTable = nullptr)
      : reader_(reader), scanTable_(scanTable) {}
  ~ByteMatcher();

  // True when every byte sequence of sig matches; spans then hold the matched stretches.
  bool Match(const InternalSignature& sig, std::vector<MatchSpan>* spans);
  // The same for sequences [from, to) only; spans of matched sequences are appended.
  bool MatchSequences(const InternalSignature& sig, size_t from, size_t to, std::vector<MatchSpan>* spans);

 private:
  struct Hit {
    int64_t start, end;
  };
  bool matchSequence(const ByteSequence& seq, std::vector<MatchSpan>* spans);
  bool matchForward(const ByteSequence& seq, size_t index, int64_t prevEnd, std::vector<MatchSpan>* spans, int* budget);
  bool matchBackward(const ByteSequence& seq, size_t index, int64_t prevStart, std::vector<MatchSpan>* spans, int* budget);
  // Tests the anchor alternative alt at p; true once maxHits hits are collected.
  bool tryForward(const SubSequence& sub, size_t alt, int64_t p, const uint8_t* data, int64_t regStart,
                  int64_t regEnd, int64_t lo, int64_t hi, size_t maxHits, std::vector<Hit>* out);
  const ScanIndex* scanIndex();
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
  const ScanTable* scanTable_;
  std::unique_ptr<ScanIndex> scanIndex_;
  const uint8_t* regionData_ = nullptr;
  int64_t regionStart_ = -1, regionEnd_ = -1;
  std::unordered_map<const Alternative*, std::vector<int64_t>> occurrences_;
  std::vector<int64_t> cur_, next_, starts_, ends_;
  std::vector<std::vector<Hit>> pool_;  // hits per sub-sequence depth, reused across calls
};

}  // namespace sorrelby::identify
