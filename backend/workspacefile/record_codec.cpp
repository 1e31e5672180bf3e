#include "workspacefile/record_codec.h"

namespace sorrelby::wsfile {
namespace {

// Far deeper than any metadata the program builds; a damaged blob cannot recurse without end.
constexpr int kMaxDepth = 200;
// Values of a field are shared until it has this many: beyond, its values are unique ones
// (names, checksums, times) and are kept in the records.
constexpr size_t kMaxSharedPerField = 1024;
// Shorter values cost no more in the record than a reference.
constexpr size_t kMinShared = 4;
// Earlier values of the same record are looked back at for values at least this long.
constexpr size_t kMinRepeat = 8;
constexpr size_t kRepeatWindow = 32;

enum Tag : uint64_t { kInline = 0, kShared = 1, kHex = 2, kRepeat = 3 };

bool lowerHex(std::string_view v) {
  if (v.size() < 16 || v.size() % 2 != 0) return false;
  for (char c : v) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

int nibble(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

struct Encoder {
  SymbolIds& syms;
  SharedTexts& texts;
  std::string& out;
  std::vector<std::string_view>& seen;

  void value(const Meta& m) {
    std::string_view v = m.value;
    if (v.size() >= kMinRepeat) {
      size_t from = seen.size() > kRepeatWindow ? seen.size() - kRepeatWindow : 0;
      for (size_t i = from; i < seen.size(); ++i) {
        if (seen[i] == v) {
          PutVarint(out, (uint64_t{i} << 2) | kRepeat);
          return;
        }
      }
    }
    if (lowerHex(v)) {
      PutVarint(out, (uint64_t{v.size() / 2} << 2) | kHex);
      for (size_t i = 0; i < v.size(); i += 2) {
        out.push_back(static_cast<char>((nibble(v[i]) << 4) | nibble(v[i + 1])));
      }
      return;
    }
    if (v.size() >= kMinShared) {
      int64_t id = texts.IdOf(m.ns, m.name, v);
      if (id >= 0) {
        PutVarint(out, (static_cast<uint64_t>(id) << 2) | kShared);
        return;
      }
    }
    PutVarint(out, (uint64_t{v.size()} << 2) | kInline);
    out.append(v);
  }

  void nodes(const Forest& f) {
    for (const Meta& m : f) {
      PutVarint(out, syms.IdOf(m.ns));
      PutVarint(out, syms.IdOf(m.name));
      PutVarint(out, (uint64_t{m.children.size()} << 1) | (m.hasField ? 1 : 0));
      value(m);
      seen.push_back(m.value);
      nodes(m.children);
    }
  }
};

struct Decoder {
  std::string_view in;
  const std::vector<Sym>& syms;
  const std::vector<std::string>& texts;
  std::vector<const std::string*>& seen;
  size_t at = 0;
  bool bad = false;

  uint64_t varint() {
    uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (at >= in.size()) break;
      auto b = static_cast<uint8_t>(in[at++]);
      v |= static_cast<uint64_t>(b & 0x7F) << shift;
      if (b < 0x80) return v;
    }
    bad = true;
    return 0;
  }

  bool value(std::string& v) {
    uint64_t tag = varint();
    uint64_t n = tag >> 2;
    if (bad) return false;
    switch (tag & 3) {
      case kInline:
        if (n > in.size() - at) return false;
        v.assign(in.substr(at, n));
        at += n;
        return true;
      case kShared:
        if (n >= texts.size()) return false;
        v = texts[n];
        return true;
      case kHex:
        if (n > in.size() - at) return false;
        v.resize(n * 2);
        for (size_t i = 0; i < n; ++i) {
          auto b = static_cast<uint8_t>(in[at + i]);
          v[2 * i] = "0123456789abcdef"[b >> 4];
          v[2 * i + 1] = "0123456789abcdef"[b & 15];
        }
        at += n;
        return true;
      default:
        if (n >= seen.size()) return false;
        v = *seen[n];
        return true;
    }
  }

  bool nodes(uint64_t count, Forest& out, int depth) {
    // Each node takes at least four bytes: a count beyond that is damage, not a reason to
    // allocate.
    if (depth > kMaxDepth || count > (in.size() - at) / 4) return false;
    out.resize(count);
    for (Meta& m : out) {
      uint64_t ns = varint(), name = varint(), shape = varint();
      if (bad || ns >= syms.size() || name >= syms.size()) return false;
      m.ns = syms[ns];
      m.name = syms[name];
      m.hasField = (shape & 1) != 0;
      if (!value(m.value)) return false;
      seen.push_back(&m.value);
      if (!nodes(shape >> 1, m.children, depth + 1)) return false;
    }
    return true;
  }
};

}  // namespace

void PutVarint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

uint32_t SymbolIds::add(Sym s) {
  if (s >= ids_.size()) ids_.resize(s + 1, kNone);
  ids_[s] = next_++;
  fresh_.emplace_back(ids_[s], s);
  return ids_[s];
}

int64_t SharedTexts::IdOf(Sym ns, Sym name, std::string_view value) {
  Field& f = fields_[(uint64_t{ns} << 32) | name];
  auto it = f.ids.find(value);
  if (it != f.ids.end()) return it->second;
  if (f.ids.size() >= kMaxSharedPerField) return -1;
  uint32_t id = next_++;
  f.ids.emplace(std::string(value), id);
  fresh_.push_back({id, ns, name, std::string(value)});
  return id;
}

void SharedTexts::Know(uint32_t id, Sym ns, Sym name, std::string text) {
  fields_[(uint64_t{ns} << 32) | name].ids.emplace(std::move(text), id);
  if (id >= next_) next_ = id + 1;
}

void EncodeMeta(const Forest& f, const std::string_view* name, SymbolIds& syms, SharedTexts& texts,
                std::string& out) {
  PutVarint(out, f.size());
  // The values seen so far: the room is kept from record to record (a save encodes a million).
  thread_local std::vector<std::string_view> seen;
  seen.clear();
  Encoder e{syms, texts, out, seen};
  if (name) e.seen.push_back(*name);
  e.nodes(f);
}

Error DecodeMeta(std::string_view in, const std::string* name, const std::vector<Sym>& syms,
                 const std::vector<std::string>& texts, Forest& out) {
  thread_local std::vector<const std::string*> seen;
  seen.clear();
  Decoder d{in, syms, texts, seen};
  if (name) d.seen.push_back(name);
  uint64_t top = d.varint();
  // `seen` points into `out`'s nodes: their room must not move while decoding.
  if (d.bad || !d.nodes(top, out, 0) || d.at != in.size()) {
    out.clear();
    return Error("damaged metadata");
  }
  return Error();
}

}  // namespace sorrelby::wsfile
