/*
 * Decides whether a stream matches a signature by finding the anchor of each sub-sequence and
 * growing outwards from it through the left and right fragments. MatchSequences passes the
 * sequences to matchSequence, which recurses over the sub-sequences forward from offset 0 or
 * backward from the stream's end, while findForward and findBackward supply the candidate hits.
 * leftStarts and rightEnds leave their results in starts_ and ends_ and share cur_ and next_ as
 * work space, so a result must be read before the next call of the same kind. Because this state
 * lives in the object, two threads must not use one matcher together.
 */
#include "identify/byte_matcher.h"

#include <algorithm>
#include <cstring>

namespace sorrelby::identify {

namespace {
// Bounds on the work one sequence may cause, so that crafted input cannot blow up matching.
constexpr int kSequenceBudget = 512;
constexpr size_t kMaxPositions = 4096;
// Hits tried for a sub-sequence that has others after it; the last one needs a single hit, as that
// completes the sequence.
constexpr size_t kBranchHits = 16;
// Gaps wider than this are resolved through a scan of the region rather than one test per gap.
constexpr int64_t kWideGap = 48;
// Forward searches look no further into a stream than this, so that a huge (or sparse) file
// costs a bounded time even when a signature asks to search all of it.
constexpr int64_t kScanLimit = ScanIndex::kScanLimit;
// Searches wider than this, in streams longer than that, use the stream's scan index.
constexpr int64_t kIndexedWindow = 64 * 1024;
constexpr int64_t kIndexedSize = 256 * 1024;

// Different gaps or alternatives can reach the same position, so duplicates go before the cap is
// applied. The cap keeps the lowest positions, and the sorted order is what the binary searches
// over starts_ and ends_ rely on.
void sortUnique(std::vector<int64_t>* v) {
  std::sort(v->begin(), v->end());
  v->erase(std::unique(v->begin(), v->end()), v->end());
  if (v->size() > kMaxPositions) v->resize(kMaxPositions);
}

// Next position in [from, to] (anchor starts) where one of the anchor's alternatives matches,
// or -1. data covers [dataOff, dataEnd).
int64_t nextAnchor(const Segment& anchor, const uint8_t* data, int64_t dataOff, int64_t dataEnd, int64_t from,
                   int64_t to, size_t* which) {
  if (anchor.alts.size() == 1 && anchor.alts[0].isLiteral && anchor.alts[0].length > 0) {
    const Alternative& a = anchor.alts[0];
    // The last start at which the literal still fits: with dataEnd 100 and length 4 it is 96.
    int64_t lastStart = std::min(to, dataEnd - a.length);
    if (lastStart < from) return -1;
    // For up to 32 starts a plain loop does the work, and the first-byte test spares most memcmp
    // calls.
    if (lastStart - from < 32) {
      const uint8_t c0 = static_cast<uint8_t>(a.literal[0]);
      for (int64_t p = from; p <= lastStart; ++p) {
        const uint8_t* q = data + (p - dataOff);
        if (*q == c0 && std::memcmp(q, a.literal.data(), a.literal.size()) == 0) {
          *which = 0;
          return p;
        }
      }
      return -1;
    }
    // The stretch ends with the last byte of the last allowed start: from 10, lastStart 50 and
    // length 4 give 44 bytes, 10 to 53.
    const void* hit = memmem(data + (from - dataOff), static_cast<size_t>(lastStart - from + a.length),
                             a.literal.data(), a.literal.size());
    if (!hit) return -1;
    *which = 0;
    return dataOff + (static_cast<const uint8_t*>(hit) - data);
  }
  // Positions are the outer loop, so the lowest position wins, and at one position the alternative
  // with the lowest index.
  for (int64_t p = from; p <= to; ++p) {
    for (size_t i = 0; i < anchor.alts.size(); ++i) {
      const Alternative& a = anchor.alts[i];
      // A shorter alternative may still fit here, so this one is passed over without ending the
      // search.
      if (p + a.length > dataEnd) continue;
      if (a.MatchAt(data + (p - dataOff))) {
        *which = i;
        return p;
      }
    }
  }
  return -1;
}

// Same, scanning downwards from `from` to `to` (from >= to).
int64_t prevAnchor(const Segment& anchor, const uint8_t* data, int64_t dataOff, int64_t dataEnd, int64_t from,
                   int64_t to, size_t startAlt, size_t* which) {
  for (int64_t p = from; p >= to; --p) {
    for (size_t i = (p == from ? startAlt : 0); i < anchor.alts.size(); ++i) {
      const Alternative& a = anchor.alts[i];
      // A downward scan can begin where the anchor no longer fits; lower positions may fit, so it
      // goes on.
      if (p < dataOff || p + a.length > dataEnd) continue;
      if (a.MatchAt(data + (p - dataOff))) {
        *which = i;
        return p;
      }
    }
  }
  return -1;
}

}  // namespace

// The lists are keyed by the address of the alternative, so a signature must stay in place while
// the matcher is in use. An alternative without a match keeps its empty list and is not scanned
// for again in the same region.
const std::vector<int64_t>& ByteMatcher::occurrences(const Alternative& alt, const uint8_t* base, int64_t baseOff,
                                                     int64_t baseEnd) {
  // A list is complete only for the region it was scanned in, so a change of address or bounds
  // drops them all.
  if (base != regionData_ || baseOff != regionStart_ || baseEnd != regionEnd_) {
    occurrences_.clear();
    regionData_ = base;
    regionStart_ = baseOff;
    regionEnd_ = baseEnd;
  }
  auto [it, fresh] = occurrences_.try_emplace(&alt);
  std::vector<int64_t>& out = it->second;
  if (!fresh) return out;
  const int64_t last = baseEnd - alt.length;  // last start that fits
  if (last < baseOff) return out;
  int first = -1;  // a byte every occurrence starts with, to jump between candidates
  if (alt.isLiteral && alt.length > 0) {
    first = static_cast<uint8_t>(alt.literal[0]);
  } else if (!alt.tests.empty() && alt.tests.front().kind == ByteTest::Kind::Exact && !alt.tests.front().negate) {
    first = alt.tests.front().lo;
  }
  if (first >= 0) {
    const uint8_t c0 = static_cast<uint8_t>(first);
    const uint8_t* p = base;
    // One past the last start that fits, which keeps MatchAt from reading beyond baseEnd.
    const uint8_t* end = base + (last - baseOff) + 1;
    while (p < end) {
      const void* hit = std::memchr(p, c0, static_cast<size_t>(end - p));
      if (!hit) break;
      const uint8_t* h = static_cast<const uint8_t*>(hit);
      if (alt.MatchAt(h)) out.push_back(baseOff + (h - base));
      // Moving on by one byte, not by the length, keeps overlapping occurrences: "AA" in "AAAA" is
      // found at 0, 1 and 2.
      p = h + 1;
    }
  } else {
    for (int64_t s = baseOff; s <= last; ++s)
      if (alt.MatchAt(base + (s - baseOff))) out.push_back(s);
  }
  return out;
}

// Works from the anchor outwards: cur_ holds the starts reached so far, and each segment replaces
// them with the starts of its own alternatives that end gapMin to gapMax bytes before one of them.
// With edge 100, gap 2 to 4 and length 3, the starts 95, 94 and 93 are tested. If a segment fits
// nowhere the result is false and starts_ keeps its old content.
bool ByteMatcher::leftStarts(const SubSequence& sub, const uint8_t* base, int64_t baseOff, int64_t baseEnd,
                             int64_t edge) {
  cur_.assign(1, edge);
  for (const Segment& seg : sub.left) {
    next_.clear();
    for (const Alternative& a : seg.alts) {
      if (a.gapMax - a.gapMin > kWideGap) {
        const std::vector<int64_t>& occ = occurrences(a, base, baseOff, baseEnd);
        for (int64_t q : cur_) {
          // The sorted list yields all starts in reach with two binary searches: q 2000, gap 0 to
          // 1000 and length 4 select 996 to 1996.
          auto lo = std::lower_bound(occ.begin(), occ.end(), q - a.gapMax - a.length);
          auto hi = std::upper_bound(lo, occ.end(), q - a.gapMin - a.length);
          next_.insert(next_.end(), lo, hi);
        }
        continue;
      }
      for (int64_t q : cur_) {
        for (int64_t g = a.gapMin; g <= a.gapMax; ++g) {
          int64_t s = q - g - a.length;
          // A larger gap only moves s further down, so the remaining gaps would lie before the
          // region too.
          if (s < baseOff) break;
          if (s + a.length <= baseEnd && a.MatchAt(base + (s - baseOff))) next_.push_back(s);
        }
      }
    }
    if (next_.empty()) return false;
    sortUnique(&next_);
    cur_.swap(next_);
  }
  starts_.swap(cur_);
  return true;
}

// The mirror of leftStarts, except that the positions carried along are ends, one past a
// fragment's last byte. From edge 50, gap 1 to 3 and length 2, the starts 51 to 53 are tested and
// give the ends 53 to 55.
bool ByteMatcher::rightEnds(const SubSequence& sub, const uint8_t* base, int64_t baseOff, int64_t baseEnd,
                            int64_t edge) {
  cur_.assign(1, edge);
  for (const Segment& seg : sub.right) {
    next_.clear();
    for (const Alternative& a : seg.alts) {
      if (a.gapMax - a.gapMin > kWideGap) {
        const std::vector<int64_t>& occ = occurrences(a, base, baseOff, baseEnd);
        for (int64_t q : cur_) {
          auto lo = std::lower_bound(occ.begin(), occ.end(), q + a.gapMin);
          auto hi = std::upper_bound(lo, occ.end(), q + a.gapMax);
          // The list holds starts, while the next segment measures its gap from an end.
          for (auto it = lo; it != hi; ++it) next_.push_back(*it + a.length);
        }
        continue;
      }
      for (int64_t q : cur_) {
        for (int64_t g = a.gapMin; g <= a.gapMax; ++g) {
          int64_t s = q + g;
          if (s + a.length > baseEnd) break;
          if (s >= baseOff && a.MatchAt(base + (s - baseOff))) next_.push_back(s + a.length);
        }
      }
    }
    if (next_.empty()) return false;
    sortUnique(&next_);
    cur_.swap(next_);
  }
  ends_.swap(cur_);
  return true;
}

// lo and hi bound the start of the whole sub-sequence, not the anchor position p. False means
// either that nothing matched or that there is still room for hits, so the caller simply goes on.
bool ByteMatcher::tryForward(const SubSequence& sub, size_t alt, int64_t p, const uint8_t* data, int64_t regStart,
                             int64_t regEnd, int64_t lo, int64_t hi, size_t maxHits, std::vector<Hit>* out) {
  const Alternative& a = sub.anchor.alts[alt];
  if (p < regStart || p + a.length > regEnd || !a.MatchAt(data + (p - regStart))) return false;
  int64_t start = p;
  if (!sub.left.empty()) {
    if (!leftStarts(sub, data, regStart, regEnd, p)) return false;
    // Takes the earliest start inside the window: starts 5, 12 and 20 with lo 10 and hi 30 give
    // 12.
    auto it = std::lower_bound(starts_.begin(), starts_.end(), lo);
    if (it == starts_.end() || *it > hi) return false;
    start = *it;
  } else if (p < lo || p > hi) {
    return false;
  }
  int64_t aEnd = p + a.length;
  if (sub.right.empty()) {
    out->push_back({start, aEnd});
    return out->size() >= maxHits;
  }
  if (!rightEnds(sub, data, regStart, regEnd, aEnd)) return false;
  // Each end becomes a hit of its own, because the next sub-sequence is placed relative to it and
  // may fit after one end but not after another.
  for (int64_t e : ends_) {
    out->push_back({start, e});
    if (out->size() >= maxHits) return true;
  }
  return false;
}

const ScanIndex* ByteMatcher::scanIndex() {
  if (!scanTable_ || scanTable_->literals.empty()) return nullptr;
  // The index is kept even when it turns out incomplete, so it is not built again on each search;
  // callers then get null and scan by chunks.
  if (!scanIndex_) scanIndex_ = std::make_unique<ScanIndex>(*scanTable_, reader_);
  return scanIndex_->complete() ? scanIndex_.get() : nullptr;
}

void ByteMatcher::findForward(const SubSequence& sub, int64_t lo, int64_t hi, size_t maxHits, std::vector<Hit>* out) {
  const int64_t size = reader_.Size();
  const int64_t aMin = sub.anchorMin, aMax = sub.anchorMax;
  lo = std::max<int64_t>(lo, 0);
  // A negative hi stands for a search without upper bound.
  if (hi < 0 || hi > size) hi = size;
  if (lo > hi) return;
  // Turns the window for starts into one for anchors: lo 0, hi 10, minLeft 2 and maxLeft 6 give
  // anchors from 2 to 16. The upper end also leaves room in the stream for the shortest anchor and
  // right part.
  int64_t pLo = lo + sub.minLeft;
  int64_t pHi = std::min({hi + sub.maxLeft, size - aMin - sub.minRight, kScanLimit});
  if (pLo > pHi) return;

  // A long stretch of a long stream: jump straight to where the anchor occurs.
  if (sub.scanLiteral >= 0 && pHi - pLo > kIndexedWindow && size > kIndexedSize) {
    if (const ScanIndex* index = scanIndex()) {
      const ScanIndex::Occurrences& occ = index->Of(sub.scanLiteral);
      // A crowded list is not used; control falls through to the chunk scan below.
      if (!occ.crowded) {
        for (auto it = std::lower_bound(occ.at.begin(), occ.at.end(), pLo); it != occ.at.end() && *it <= pHi; ++it) {
          int64_t regStart = std::max<int64_t>(0, *it - sub.maxLeft);
          int64_t regEnd = std::min(size, *it + aMax + sub.maxRight);
          std::span<const uint8_t> view = reader_.View(regStart, regEnd - regStart);
          if (view.empty()) return;
          if (tryForward(sub, 0, *it, view.data(), regStart, regStart + static_cast<int64_t>(view.size()), lo, hi,
                         maxHits, out))
            return;
        }
        // Once the list has been used the chunk scan is skipped, even if no occurrence led to a
        // hit.
        return;
      }
    }
  }

  // Chunks divide the anchor positions, while each view reaches further on both sides by the
  // widest left and right parts. A match across a chunk border is therefore seen whole, and only
  // in the chunk that holds its anchor.
  for (int64_t chunk = pLo; chunk <= pHi; chunk += CachedReader::kChunk) {
    int64_t chunkEnd = std::min(pHi, chunk + CachedReader::kChunk - 1);
    int64_t regStart = std::max<int64_t>(0, chunk - sub.maxLeft);
    int64_t regEnd = std::min(size, chunkEnd + aMax + sub.maxRight);
    std::span<const uint8_t> view = reader_.View(regStart, regEnd - regStart);
    if (view.empty()) return;
    // After a short read the region ends where the bytes do, so no test runs past the view.
    regEnd = regStart + static_cast<int64_t>(view.size());
    const uint8_t* data = view.data();
    int64_t p = chunk;
    while (p <= chunkEnd) {
      size_t which = 0;
      p = nextAnchor(sub.anchor, data, regStart, regEnd, p, chunkEnd, &which);
      if (p < 0) break;
      // Try every alternative that matches here, not only the first.
      for (size_t ai = which; ai < sub.anchor.alts.size(); ++ai)
        if (tryForward(sub, ai, p, data, regStart, regEnd, lo, hi, maxHits, out)) return;
      ++p;
    }
  }
}

// Here lo and hi bound the end of the sub-sequence. Each matching anchor alternative gives at most
// one hit, with the latest end in the window and the start nearest the anchor.
void ByteMatcher::findBackward(const SubSequence& sub, int64_t lo, int64_t hi, size_t maxHits, std::vector<Hit>* out) {
  const int64_t size = reader_.Size();
  const int64_t aMin = sub.anchorMin, aMax = sub.anchorMax;
  lo = std::max<int64_t>(lo, 0);
  hi = std::min(hi, size);
  if (lo > hi) return;
  // With hi 100, minRight 3 and aMin 4 the highest anchor start is 93. The lowest is never below
  // minLeft, since the left fragments need that many bytes before the anchor.
  int64_t pHi = hi - sub.minRight - aMin;
  int64_t pLo = std::max<int64_t>(sub.minLeft, lo - sub.maxRight - aMax);
  for (int64_t chunk = pHi; chunk >= pLo; chunk -= CachedReader::kChunk) {
    int64_t chunkLow = std::max(pLo, chunk - CachedReader::kChunk + 1);
    int64_t regStart = std::max<int64_t>(0, chunkLow - sub.maxLeft);
    int64_t regEnd = std::min(size, chunk + aMax + sub.maxRight);
    std::span<const uint8_t> view = reader_.View(regStart, regEnd - regStart);
    if (view.empty()) return;
    regEnd = regStart + static_cast<int64_t>(view.size());
    const uint8_t* data = view.data();
    int64_t p = chunk;
    while (p >= chunkLow) {
      size_t which = 0;
      p = prevAnchor(sub.anchor, data, regStart, regEnd, p, chunkLow, 0, &which);
      if (p < 0) break;
      for (size_t ai = which; ai < sub.anchor.alts.size(); ++ai) {
        const Alternative& a = sub.anchor.alts[ai];
        if (p + a.length > regEnd || !a.MatchAt(data + (p - regStart))) continue;
        int64_t aEnd = p + a.length;
        int64_t end = aEnd;
        if (!sub.right.empty()) {
          if (!rightEnds(sub, data, regStart, regEnd, aEnd)) continue;
          // The latest end not above hi: ends 90, 96 and 104 with hi 100 give 96. If that one is
          // below lo, so are all earlier ones.
          auto it = std::upper_bound(ends_.begin(), ends_.end(), hi);
          if (it == ends_.begin() || *(it - 1) < lo) continue;
          end = *(it - 1);
        } else if (aEnd < lo || aEnd > hi) {
          continue;
        }
        if (sub.left.empty()) {
          out->push_back({p, end});
        } else {
          if (!leftStarts(sub, data, regStart, regEnd, p)) continue;
          out->push_back({starts_.back(), end});
        }
        if (out->size() >= maxHits) return;
      }
      --p;
    }
  }
}

// Searches depth first: the span of a hit stays on the list while the rest is tried from its end,
// and is taken off again when the rest fails.
bool ByteMatcher::matchForward(const ByteSequence& seq, size_t index, int64_t prevEnd,
                               std::vector<MatchSpan>* spans, int* budget) {
  // The budget is shared by all branches of one sequence; once it is spent, the sequence counts as
  // not matching.
  if (--*budget < 0) return false;
  const SubSequence& sub = seq.subs[index];
  int64_t lo, hi;
  if (index == 0) {
    lo = sub.minOffset;
    hi = sub.maxOffset;
  } else {
    // Later offsets count from the previous end: prevEnd 20 with offsets 4 to 8 allows starts 24
    // to 28.
    lo = prevEnd + sub.minOffset;
    hi = sub.maxOffset < 0 ? -1 : prevEnd + sub.maxOffset;
  }
  bool last = index + 1 == seq.subs.size();
  // Each depth has its own list, because deeper calls fill theirs while this one is still being
  // walked.
  std::vector<Hit>& hits = pool_[index];
  hits.clear();
  findForward(sub, lo, hi, last ? 1 : kBranchHits, &hits);
  for (const Hit& h : hits) {
    spans->push_back({h.start, h.end - h.start});
    if (last || matchForward(seq, index + 1, h.end, spans, budget)) return true;
    spans->pop_back();
  }
  return false;
}

// The first sub-sequence is the one nearest the stream's end, and spans are added from there
// towards the front. With prevStart 1000 and offsets 0 to 16 it must end within 984 to 1000; a
// negative maxOffset lets it end anywhere below.
bool ByteMatcher::matchBackward(const ByteSequence& seq, size_t index, int64_t prevStart,
                                std::vector<MatchSpan>* spans, int* budget) {
  if (--*budget < 0) return false;
  const SubSequence& sub = seq.subs[index];
  int64_t lo = sub.maxOffset < 0 ? 0 : prevStart - sub.maxOffset;
  int64_t hi = prevStart - sub.minOffset;
  bool last = index + 1 == seq.subs.size();
  std::vector<Hit>& hits = pool_[index];
  hits.clear();
  findBackward(sub, lo, hi, last ? 1 : kBranchHits, &hits);
  for (const Hit& h : hits) {
    spans->push_back({h.start, h.end - h.start});
    if (last || matchBackward(seq, index + 1, h.start, spans, budget)) return true;
    spans->pop_back();
  }
  return false;
}

bool ByteMatcher::matchSequence(const ByteSequence& seq, std::vector<MatchSpan>* spans) {
  int budget = kSequenceBudget;
  if (pool_.size() < seq.subs.size()) pool_.resize(seq.subs.size());  // before any reference into it is taken
  size_t mark = spans->size();
  // An anchor kind other than EOF_ runs forward from offset 0; the offsets of the first
  // sub-sequence decide how far it may float.
  bool ok = seq.anchor == Anchor::EOF_ ? matchBackward(seq, 0, reader_.Size(), spans, &budget)
                                       : matchForward(seq, 0, 0, spans, &budget);
  if (!ok) spans->resize(mark);
  return ok;
}

ByteMatcher::~ByteMatcher() = default;

bool ByteMatcher::Match(const InternalSignature& sig, std::vector<MatchSpan>* spans) {
  spans->clear();
  return MatchSequences(sig, 0, sig.sequences.size(), spans);
}

// A failure removes only the spans added by this call, so those of earlier ranges survive. An
// empty stream fails even for an empty range, and a to beyond the last sequence is cut off.
bool ByteMatcher::MatchSequences(const InternalSignature& sig, size_t from, size_t to, std::vector<MatchSpan>* spans) {
  if (reader_.Size() <= 0) return false;
  size_t mark = spans->size();
  for (size_t i = from; i < to && i < sig.sequences.size(); ++i) {
    if (!matchSequence(sig.sequences[i], spans)) {
      spans->resize(mark);
      return false;
    }
  }
  return true;
}

}  // namespace sorrelby::identify
