/*
 * Writes a signature set as a compact byte string, reads it back, and builds the lookup tables
 * derived from it. The blob carries no field tags, so each writing step must match its reading
 * step in order and type. Decoding checks counts, enum values and indexes as it goes, through a
 * reader whose first failure sticks. Derived data such as the scan table is not stored:
 * DecodeSignatureSet calls IndexSignatureSet once the blob has passed its checks. Damaged input
 * gives an error text and an empty set; success gives an empty text.
 */
#include "identify/signature_codec.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace sorrelby::identify {

namespace {

constexpr char kMagic[8] = {'S', 'R', 'B', 'P', 'R', 'N', 'M', '1'};
// Counts above this are taken as damage rather than data.
constexpr uint64_t kMaxCount = 1u << 24;

class Writer {
 public:
  void U64(uint64_t v) {
    // Variable-length: seven bits per byte.
    do {
      // The high bit says that more bytes follow: 300 becomes AC 02. Zero still takes one byte,
      // because the loop body runs before the test.
      uint8_t b = v & 0x7F;
      v >>= 7;
      if (v) b |= 0x80;
      out_.push_back(static_cast<char>(b));
    } while (v);
  }
  // Zigzag form: 0, -1, 1, -2 become 0, 1, 2, 3, so a maxOffset of -1 takes one byte rather than
  // ten.
  void I64(int64_t v) { U64((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63)); }
  void Str(const std::string& s) {
    U64(s.size());
    out_ += s;
  }
  void Ints(const std::vector<int>& v) {
    U64(v.size());
    for (int x : v) I64(x);
  }
  void Raw(const char* p, size_t n) { out_.append(p, n); }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

// Reads what Writer wrote. After a failure the position sits at the end, so later reads return
// zero or empty values and callers may test ok() at a few points instead of after each read. The
// input is a view and must outlive the reader.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  bool ok() const { return ok_; }
  uint64_t U64() {
    uint64_t v = 0;
    // At most ten bytes are taken (shifts 0 to 63); a tenth that still has its high bit set fails.
    for (int shift = 0; shift < 64; shift += 7) {
      if (pos_ >= in_.size()) return fail();
      uint8_t b = static_cast<uint8_t>(in_[pos_++]);
      v |= static_cast<uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) return v;
    }
    return fail();
  }
  int64_t I64() {
    uint64_t u = U64();
    return static_cast<int64_t>(u >> 1) ^ -static_cast<int64_t>(u & 1);
  }
  size_t Count() {
    uint64_t n = U64();
    // Each counted item takes at least one byte, so a count above the blob's size cannot be true.
    // This also bounds the resize calls made with the result.
    if (n > kMaxCount || n > in_.size()) return static_cast<size_t>(fail());
    return static_cast<size_t>(n);
  }
  std::string Str() {
    size_t n = Count();
    if (!ok_ || pos_ + n > in_.size()) return fail(), std::string();
    std::string s(in_.substr(pos_, n));
    pos_ += n;
    return s;
  }
  // Accepts values from 0 to bound - 1, so they can serve as indexes into a table of that size.
  void Ints(std::vector<int>* v, size_t bound) {
    size_t n = Count();
    v->reserve(n);
    for (size_t i = 0; i < n && ok_; ++i) {
      int64_t x = I64();
      if (x < 0 || static_cast<uint64_t>(x) >= bound) return (void)fail();
      v->push_back(static_cast<int>(x));
    }
  }
  bool Magic() {
    if (in_.size() < sizeof kMagic || std::memcmp(in_.data(), kMagic, sizeof kMagic) != 0) return fail();
    pos_ = sizeof kMagic;
    return true;
  }
  bool AtEnd() const { return pos_ == in_.size(); }
  uint64_t fail() {
    ok_ = false;
    pos_ = in_.size();
    return 0;
  }

 private:
  std::string_view in_;
  size_t pos_ = 0;
  bool ok_ = true;
};

void putSegment(Writer& w, const Segment& s) {
  w.U64(s.alts.size());
  for (const Alternative& a : s.alts) {
    w.I64(a.gapMin);
    w.I64(a.gapMax);
    // A literal is stored as its bytes alone, since its test list is empty once finished. Lengths
    // are left out because Finish computes them on reading.
    w.U64(a.isLiteral ? 1 : 0);
    if (a.isLiteral) {
      w.Str(a.literal);
      continue;
    }
    w.U64(a.tests.size());
    for (const ByteTest& t : a.tests) {
      w.U64(static_cast<uint64_t>(t.kind));
      w.U64(t.negate ? 1 : 0);
      w.U64(t.lo);
      w.U64(t.hi);
      w.Str(t.bytes);
      w.Str(t.high);
    }
  }
}

void getSegment(Reader& r, Segment* s) {
  size_t n = r.Count();
  s->alts.resize(n);
  for (Alternative& a : s->alts) {
    if (!r.ok()) return;
    a.gapMin = r.I64();
    a.gapMax = r.I64();
    // Gaps inside a sub-sequence have an upper limit: ParseSequence splits at unbounded ones, so a
    // gapMax of -1 is rejected here.
    if (a.gapMin < 0 || a.gapMax < a.gapMin) return (void)r.fail();
    if (r.U64() == 1) {
      a.literal = r.Str();
      a.Finish();
      continue;
    }
    size_t nt = r.Count();
    a.tests.resize(nt);
    for (ByteTest& t : a.tests) {
      uint64_t kind = r.U64();
      if (kind > static_cast<uint64_t>(ByteTest::Kind::SequenceRange)) return (void)r.fail();
      t.kind = static_cast<ByteTest::Kind>(kind);
      t.negate = r.U64() != 0;
      t.lo = static_cast<uint8_t>(r.U64());
      t.hi = static_cast<uint8_t>(r.U64());
      t.bytes = r.Str();
      t.high = r.Str();
      // Length() returns bytes.size() for these two kinds, so an empty run would cover no bytes.
      bool runs = t.kind == ByteTest::Kind::NotSequence || t.kind == ByteTest::Kind::SequenceRange;
      if ((runs && t.bytes.empty()) || (t.kind == ByteTest::Kind::SequenceRange && t.high.size() != t.bytes.size()))
        return (void)r.fail();
    }
    if (nt == 0) return (void)r.fail();
    a.Finish();
  }
}

void putSignature(Writer& w, const InternalSignature& sig) {
  w.I64(sig.id);
  w.U64(sig.sequences.size());
  for (const ByteSequence& seq : sig.sequences) {
    w.U64(static_cast<uint64_t>(seq.anchor));
    w.U64(seq.subs.size());
    for (const SubSequence& sub : seq.subs) {
      w.I64(sub.minOffset);
      w.I64(sub.maxOffset);
      putSegment(w, sub.anchor);
      w.U64(sub.left.size());
      for (const Segment& s : sub.left) putSegment(w, s);
      w.U64(sub.right.size());
      for (const Segment& s : sub.right) putSegment(w, s);
    }
  }
  w.U64(static_cast<uint64_t>(sig.quick.kind));
  w.I64(sig.quick.offset);
  w.Str(sig.quick.literal);
  w.Ints(sig.formats);
}

// formatCount is the size of the format table and bounds the indexes in sig->formats. A failure
// leaves sig half filled, and DecodeSignatureSet then throws the whole set away.
void getSignature(Reader& r, InternalSignature* sig, size_t formatCount) {
  sig->id = static_cast<int>(r.I64());
  size_t ns = r.Count();
  sig->sequences.resize(ns);
  for (ByteSequence& seq : sig->sequences) {
    if (!r.ok()) return;
    uint64_t anchor = r.U64();
    if (anchor > static_cast<uint64_t>(Anchor::Variable)) return (void)r.fail();
    seq.anchor = static_cast<Anchor>(anchor);
    size_t nsub = r.Count();
    if (nsub == 0) return (void)r.fail();
    seq.subs.resize(nsub);
    for (SubSequence& sub : seq.subs) {
      sub.minOffset = r.I64();
      sub.maxOffset = r.I64();
      getSegment(r, &sub.anchor);
      sub.left.resize(r.Count());
      for (Segment& s : sub.left) getSegment(r, &s);
      sub.right.resize(r.Count());
      for (Segment& s : sub.right) getSegment(r, &s);
      if (!r.ok()) return;
      if (sub.anchor.alts.empty() || sub.minOffset < 0 || (sub.maxOffset >= 0 && sub.maxOffset < sub.minOffset))
        return (void)r.fail();
      sub.Finish();
    }
  }
  if (ns == 0) return (void)r.fail();
  uint64_t qk = r.U64();
  if (qk > static_cast<uint64_t>(QuickCheck::Kind::FromEnd)) return (void)r.fail();
  sig->quick.kind = static_cast<QuickCheck::Kind>(qk);
  sig->quick.offset = r.I64();
  sig->quick.literal = r.Str();
  // IndexSignatureSet reads literal[0] of checks at the start, so an empty literal must not get
  // through.
  if (sig->quick.kind != QuickCheck::Kind::None && (sig->quick.literal.empty() || sig->quick.offset < 0))
    return (void)r.fail();
  r.Ints(&sig->formats, formatCount);
}

}  // namespace

namespace {

// Loads in host byte order, just as ScanIndex does, so both get the same key for the same bytes.
uint32_t first4(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Collects the distinct anchor literals, then files their ids by key in one flat array: the ids
// for key v lie from keyStart[v] up to, but not including, keyStart[v + 1]. Signatures inside
// containers are not visited and keep scanLiteral at -1.
void buildScanTable(SignatureSet* set) {
  ScanTable& t = set->scan;
  t = ScanTable{};
  std::unordered_map<std::string, int> seen;
  for (InternalSignature& sig : set->internal) {
    for (ByteSequence& seq : sig.sequences) {
      for (SubSequence& sub : seq.subs) {
        sub.scanLiteral = -1;
        if (sub.maxOffset >= 0 || sub.anchor.alts.size() != 1 || !sub.anchor.alts[0].isLiteral) continue;
        const std::string& lit = sub.anchor.alts[0].literal;
        if (lit.size() < 4) continue;  // short anchors are searched directly
        // Equal literals share one id, so several sub-sequences may point to the same entry.
        auto [it, fresh] = seen.emplace(lit, static_cast<int>(t.literals.size()));
        if (fresh) t.literals.push_back(lit);
        sub.scanLiteral = it->second;
      }
    }
  }
  std::vector<uint32_t> count(65537, 0);
  for (const std::string& lit : t.literals) {
    ++count[ScanTable::Key(first4(lit.data()))];
    t.longest = std::max(t.longest, lit.size());
  }
  t.keyBits.assign(1024, 0);
  t.keyStart.assign(65537, 0);
  uint32_t run = 0;
  for (size_t v = 0; v < 65536; ++v) {
    // Running total: counts 2, 0, 3 give starts 0, 2, 2 and an end of 5, so an unused key has
    // equal start and end.
    t.keyStart[v] = run;
    run += count[v];
    if (count[v]) t.keyBits[v >> 6] |= uint64_t{1} << (v & 63);
  }
  t.keyStart[65536] = run;
  t.ids.assign(run, 0);
  // A separate cursor per key, so that keyStart keeps its values while ids are placed.
  std::vector<uint32_t> fill(t.keyStart.begin(), t.keyStart.end() - 1);
  for (size_t i = 0; i < t.literals.size(); ++i) t.ids[fill[ScanTable::Key(first4(t.literals[i].data()))]++] = static_cast<uint32_t>(i);
}

}  // namespace

// True when a sub-sequence has no upper offset or a window wider than 64 KiB: 0 to 65536 is not
// deep, 0 to 65537 is.
static bool isDeep(const ByteSequence& seq) {
  constexpr int64_t kWide = 64 * 1024;
  for (const SubSequence& sub : seq.subs)
    if (sub.maxOffset < 0 || sub.maxOffset - sub.minOffset > kWide) return true;
  return false;
}

// A format that wins over one that wins over a third also wins over the third.
static void closePriorities(SignatureSet* set) {
  const size_t n = set->formats.size();
  std::vector<std::vector<int>> closed(n);
  std::vector<char> seen(n, 0);
  std::vector<int> stack;
  for (size_t i = 0; i < n; ++i) {
    std::fill(seen.begin(), seen.end(), 0);
    // Marking the format itself keeps it out of its own list, even when priorities form a cycle.
    seen[i] = 1;
    stack.assign(set->formats[i].priorityOver.begin(), set->formats[i].priorityOver.end());
    while (!stack.empty()) {
      int f = stack.back();
      stack.pop_back();
      if (f < 0 || static_cast<size_t>(f) >= n || seen[f]) continue;
      seen[f] = 1;
      closed[i].push_back(f);
      for (int g : set->formats[f].priorityOver) stack.push_back(g);
    }
    std::sort(closed[i].begin(), closed[i].end());
  }
  // Written back after all the walks, so that each walk reads the original lists.
  for (size_t i = 0; i < n; ++i) set->formats[i].priorityOver = std::move(closed[i]);
}

void IndexSignatureSet(SignatureSet* set) {
  closePriorities(set);
  buildScanTable(set);
  for (InternalSignature& sig : set->internal) {
    // Bounded sequences move to the front and keep their order; deepFrom is the index of the first
    // deep one, or the size if there is none. scanLiteral sits in the sub-sequences and moves with
    // them.
    auto deep = std::stable_partition(sig.sequences.begin(), sig.sequences.end(),
                                      [](const ByteSequence& s) { return !isDeep(s); });
    sig.deepFrom = static_cast<size_t>(deep - sig.sequences.begin());
  }
  set->byPuid.clear();
  set->byExtension.clear();
  for (size_t i = 0; i < set->formats.size(); ++i) {
    // For a repeated puid the last format wins, while byExtension keeps all formats of an
    // extension in index order.
    set->byPuid[set->formats[i].puid] = static_cast<int>(i);
    for (const std::string& ext : set->formats[i].extensions) set->byExtension[ext].push_back(static_cast<int>(i));
  }
  set->startingWith.assign(256, {});
  set->notAtStart.clear();
  for (size_t i = 0; i < set->internal.size(); ++i) {
    const QuickCheck& q = set->internal[i].quick;
    if (q.kind == QuickCheck::Kind::FromStart && q.offset == 0) {
      set->startingWith[static_cast<uint8_t>(q.literal[0])].push_back(static_cast<int>(i));
    } else {
      set->notAtStart.push_back(static_cast<int>(i));
    }
  }
}

std::string EncodeSignatureSet(const SignatureSet& set) {
  Writer w;
  w.Raw(kMagic, sizeof kMagic);
  w.Str(set.signatureVersion);
  w.I64(set.skippedSignatures);
  w.U64(set.formats.size());
  for (const Format& f : set.formats) {
    w.I64(f.id);
    w.Str(f.puid);
    w.Str(f.name);
    w.Str(f.version);
    w.Str(f.mime);
    w.Str(f.formatClass);
    w.U64(f.extensions.size());
    for (const std::string& e : f.extensions) w.Str(e);
    w.Ints(f.signatures);
    w.Ints(f.priorityOver);
    w.U64(f.hasContainer ? 1 : 0);
  }
  w.U64(set.internal.size());
  for (const InternalSignature& sig : set.internal) putSignature(w, sig);
  w.U64(set.containers.size());
  for (const ContainerSignature& c : set.containers) {
    w.I64(c.id);
    w.U64(static_cast<uint64_t>(c.type));
    w.Str(c.description);
    w.U64(c.files.size());
    for (const ContainerFile& f : c.files) {
      w.Str(f.path);
      w.U64(f.signatures.size());
      for (const InternalSignature& sig : f.signatures) putSignature(w, sig);
    }
    w.Ints(c.formats);
  }
  w.U64(set.triggers.size());
  for (const auto& [format, type] : set.triggers) {
    w.I64(format);
    w.U64(static_cast<uint64_t>(type));
  }
  return w.Take();
}

std::string DecodeSignatureSet(std::string_view blob, SignatureSet* set) {
  *set = SignatureSet{};
  Reader r(blob);
  if (!r.Magic()) return "bundled signatures: not a signature blob";
  set->signatureVersion = r.Str();
  set->skippedSignatures = static_cast<int>(r.I64());
  size_t nf = r.Count();
  set->formats.resize(nf);
  for (Format& f : set->formats) {
    if (!r.ok()) break;
    f.id = static_cast<int>(r.I64());
    f.puid = r.Str();
    f.name = r.Str();
    f.version = r.Str();
    f.mime = r.Str();
    f.formatClass = r.Str();
    f.extensions.resize(r.Count());
    for (std::string& e : f.extensions) e = r.Str();
    // The internal signatures have not been counted yet, so kMaxCount serves as a loose bound; the
    // loop after they are read compares each index with the real count.
    r.Ints(&f.signatures, kMaxCount);
    r.Ints(&f.priorityOver, nf);
    f.hasContainer = r.U64() != 0;
  }
  size_t ni = r.Count();
  set->internal.resize(ni);
  for (InternalSignature& sig : set->internal) {
    if (!r.ok()) break;
    getSignature(r, &sig, nf);
  }
  for (const Format& f : set->formats)
    for (int s : f.signatures)
      if (static_cast<size_t>(s) >= ni) r.fail();
  size_t nc = r.Count();
  set->containers.resize(nc);
  for (ContainerSignature& c : set->containers) {
    if (!r.ok()) break;
    c.id = static_cast<int>(r.I64());
    uint64_t type = r.U64();
    if (type > static_cast<uint64_t>(ContainerType::ZIP)) r.fail();
    c.type = static_cast<ContainerType>(type);
    c.description = r.Str();
    c.files.resize(r.Count());
    for (ContainerFile& f : c.files) {
      f.path = r.Str();
      f.signatures.resize(r.Count());
      for (InternalSignature& sig : f.signatures) getSignature(r, &sig, nf);
    }
    r.Ints(&c.formats, nf);
  }
  size_t nt = r.Count();
  for (size_t i = 0; i < nt && r.ok(); ++i) {
    int64_t f = r.I64();
    uint64_t type = r.U64();
    // A bad pair is still appended, but the failure makes the check at the end discard the set.
    if (f < 0 || static_cast<size_t>(f) >= nf || type > static_cast<uint64_t>(ContainerType::ZIP)) r.fail();
    set->triggers.emplace_back(static_cast<int>(f), static_cast<ContainerType>(type));
  }
  // fail() moves the position to the end, so AtEnd alone cannot reveal damage; without a failure
  // it catches bytes left over after the last field.
  if (!r.ok() || !r.AtEnd() || set->formats.empty()) {
    *set = SignatureSet{};
    return "bundled signatures: damaged signature blob";
  }
  IndexSignatureSet(set);
  return {};
}

}  // namespace sorrelby::identify
