/*
 * Compiles one query term into a predicate that can be run on many records. The text is split at
 * the first equals sign into a key and comma-separated alternatives, and the key picks a builder
 * that prepares the alternatives once, as sorted lists, a bit set of size buckets or looked-up
 * symbols. The closures own this prepared data and do not change it when called. Text that cannot
 * be compiled ends in falseQuery instead of an error.
 */
#include "reports/query.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <string>

#include "metadata/meta.h"
#include "metadata/symbols.h"
#include "proto/record_kinds.h"
#include "reports/size_bucket.h"

namespace sorrelby {
namespace {

using Values = std::vector<std::string>;  // kept sorted for binary search

// Needs `vals` sorted; the transparent comparison looks up a view without building a string.
bool hasValue(const Values& vals, std::string_view v) {
  return std::binary_search(vals.begin(), vals.end(), v, std::less<>{});
}

void sortUnique(Values& vals) {
  std::sort(vals.begin(), vals.end());
  vals.erase(std::unique(vals.begin(), vals.end()), vals.end());
}

// Gives at least one piece: empty text yields one empty view, and "a," yields "a" and an empty
// one. The views point into `text`, which must outlive them.
std::vector<std::string_view> splitValues(std::string_view text) {
  std::vector<std::string_view> out;
  while (true) {
    size_t comma = text.find(',');
    out.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return out;
    text.remove_prefix(comma + 1);
  }
}

// Base-10 64-bit signed integer with an optional sign, nothing else around it.
bool parseInt64(std::string_view s, int64_t& out) {
  // from_chars accepts a minus but no plus, so the plus is stripped here. "+-1" has to be refused
  // by hand, as the rest would parse as -1.
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s[0] == '-') return false;
  }
  if (s.empty()) return false;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out, 10);
  // Overflow shows in `ec`; the end check refuses trailing text such as "12x".
  return ec == std::errc() && ptr == s.data() + s.size();
}

// First node named `name` (any namespace), depth-first, each node before its children.
const Meta* firstNamed(const Forest& list, Sym name) {
  for (const Meta& m : list) {
    if (m.hasField && m.name == name) return &m;
    if (const Meta* hit = firstNamed(m.children, name)) return hit;
  }
  return nullptr;
}

QueryFunc sizeQuery(std::vector<int64_t> sizes) {
  std::sort(sizes.begin(), sizes.end());
  auto s = std::make_shared<const std::vector<int64_t>>(std::move(sizes));
  return [s](const Record* r) {
    return r != nullptr && FileLike(r->typ) && std::binary_search(s->begin(), s->end(), r->size);
  };
}

// A size-range predicate per bucket label, folded into one bit set of buckets.
QueryFunc sizesQuery(uint32_t buckets) {
  return [buckets](const Record* r) {
    // The bucket index is the bit number, the same numbering by which toRngQuery sets the bits
    // from labels.
    return r != nullptr && FileLike(r->typ) && ((buckets >> SizeBucketIndex(r->size)) & 1u) != 0;
  };
}

// Adds the label's bucket to the set. An unknown label leaves the set alone, and ParseQuery then
// gives up the whole term.
bool toRngQuery(std::string_view label, uint32_t& buckets) {
  int i = SizeBucketIndex(label);
  if (i < 0) return false;
  buckets |= 1u << i;
  return true;
}

// The modification month comes from "FileModifiedTime", which every added file carries and
// the "modtime" report counts; "LastWriteTime" stands in for records that lack it.
QueryFunc modQuery(Values months) {
  // Only seven characters are compared later, so a value of another length, such as "2024-3",
  // could not match.
  std::erase_if(months, [](const std::string& m) { return m.size() != 7; });
  sortUnique(months);
  struct Term {
    Sym primary, fallback;
    Values months;
  };
  auto t = std::make_shared<const Term>(
      Term{Intern("FileModifiedTime"), Intern("LastWriteTime"), std::move(months)});
  return [t](const Record* r) {
    if (r == nullptr || !FileLikeNotVirtual(r->typ) || t->months.empty()) return false;
    const Meta* date = firstNamed(r->metadata, t->primary);
    // The fallback serves only when the first name is absent; a first value that is too short is
    // not replaced by it.
    if (date == nullptr) date = firstNamed(r->metadata, t->fallback);
    if (date == nullptr || date->value.size() < 7) return false;
    return hasValue(t->months, std::string_view(date->value).substr(0, 7));
  };
}

QueryFunc extQuery(Values exts) {
  for (std::string& e : exts) {
    if (e == "empty") e.clear();
  }
  // Sorting must follow the rewriting above, or a cleared "empty" would sit out of order and the
  // binary search could miss it.
  sortUnique(exts);
  auto t = std::make_shared<const Values>(std::move(exts));
  return [t](const Record* r) {
    return r != nullptr && FileLike(r->typ) && hasValue(*t, Extension(r->path));
  };
}

// One compiled metadata condition. `ns` counts only while `anyNs` is false, and `presence` makes
// `values` irrelevant.
struct MetaTerm {
  Sym name = 0;
  bool anyNs = true;
  Sym ns = 0;
  bool presence = false;  // some alternative was empty: any value will do
  Values values;
};

// Depth-first and done at the first hit. A node that does not match still has its children
// searched, so fields nested in groups are found.
bool metaHit(const Forest& list, const MetaTerm& t) {
  for (const Meta& m : list) {
    if (m.hasField && m.name == t.name && (t.anyNs || m.ns == t.ns) &&
        (t.presence || hasValue(t.values, m.value))) {
      return true;
    }
    if (metaHit(m.children, t)) return true;
  }
  return false;
}

// `intern` is for the system's own names; names typed by the user are only looked up, and
// one that was never interned cannot be on any record.
QueryFunc metadataQuery(std::string_view ns, std::string_view name,
                        const std::vector<std::string_view>& alts, bool intern) {
  MetaTerm t;
  auto sym = [&](std::string_view text, Sym& out) {
    if (intern) {
      out = Intern(text);
      return true;
    }
    auto s = FindSym(text);
    if (s) out = *s;
    return s.has_value();
  };
  if (!sym(name, t.name)) return falseQuery;
  if (!ns.empty()) {
    t.anyNs = false;
    if (!sym(ns, t.ns)) return falseQuery;
  }
  for (std::string_view a : alts) {
    if (a.empty()) {
      t.presence = true;
    } else {
      // "empty" asks for a field that is there with an empty value, whereas an empty alternative
      // accepts any value. The text is copied, as the query may be gone when the predicate runs.
      t.values.emplace_back(a == "empty" ? std::string_view() : a);
    }
  }
  sortUnique(t.values);
  auto p = std::make_shared<const MetaTerm>(std::move(t));
  return [p](const Record* r) {
    return r != nullptr && FileLike(r->typ) && metaHit(r->metadata, *p);
  };
}

Values toValues(const std::vector<std::string_view>& alts) {
  return Values(alts.begin(), alts.end());
}

}  // namespace

std::string_view Extension(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    char c = path[i - 1];
    if (c == '/' || c == '\\') break;
    // `i` is already one past the dot, so a name ending in a dot gives an empty view.
    if (c == '.') return path.substr(i);
  }
  return {};
}

bool RootQuery(const Record* rec) {
  return rec != nullptr && rec->typ == ::sorrelby::v1::RECORD_TYPE_ROOT;
}

bool trueQuery(const Record*) { return true; }
bool falseQuery(const Record*) { return false; }

QueryFunc JointQuery(QueryFunc a, QueryFunc b) {
  // Calling an empty std::function throws, so empty operands are sorted out before anything is
  // captured; two of them select everything.
  if (!a && !b) return trueQuery;
  if (!a) return b;
  if (!b) return a;
  return [a = std::move(a), b = std::move(b)](const Record* r) { return a(r) && b(r); };
}

QueryFunc OrQuery(QueryFunc a, QueryFunc b) {
  if (!a && !b) return trueQuery;
  if (!a) return b;
  if (!b) return a;
  return [a = std::move(a), b = std::move(b)](const Record* r) { return a(r) || b(r); };
}

QueryFunc RecordTypQuery(std::vector<::sorrelby::v1::RecordType> typs) {
  uint64_t mask = 0;
  std::vector<int> others;  // kinds beyond the bit set, should the wire ever carry one
  for (auto t : typs) {
    int v = static_cast<int>(t);
    if (v >= 0 && v < 64) {
      // Kinds 1 and 3, for example, give the mask 2 + 8 = 10.
      mask |= uint64_t{1} << v;
    } else {
      others.push_back(v);
    }
  }
  return [mask, others = std::move(others)](const Record* r) {
    int v = r == nullptr ? 0 : static_cast<int>(r->typ);
    if (v >= 0 && v < 64) return ((mask >> v) & 1u) != 0;
    return std::find(others.begin(), others.end(), v) != others.end();
  };
}

QueryFunc ParseQuery(std::string_view query) {
  if (query.empty()) return trueQuery;
  size_t eq = query.find('=');
  if (eq == std::string_view::npos) return falseQuery;
  std::string_view key = query.substr(0, eq);
  const auto alts = splitValues(query.substr(eq + 1));

  // The first colon ends the namespace, so a name may contain colons but a namespace cannot. An
  // empty namespace matches any.
  size_t colon = key.find(':');
  if (colon != std::string_view::npos) {
    return metadataQuery(key.substr(0, colon), key.substr(colon + 1), alts, false);
  }
  if (key == "Size") {
    std::vector<int64_t> sizes;
    for (std::string_view a : alts) {
      int64_t n = 0;
      if (!parseInt64(a, n)) return falseQuery;  // one bad alternative spoils the term
      sizes.push_back(n);
    }
    return sizeQuery(std::move(sizes));
  }
  if (key == "Sizes") {
    uint32_t buckets = 0;
    for (std::string_view a : alts) {
      if (!toRngQuery(a, buckets)) return falseQuery;
    }
    return sizesQuery(buckets);
  }
  if (key == "Modified") return modQuery(toValues(alts));
  if (key == "Extension") return extQuery(toValues(alts));
  // The fixed names are interned because a mere lookup would give falseQuery if no record had used
  // the name yet, and the predicate would then miss records read later.
  if (key == "Format") return metadataQuery("pronom", "id", alts, true);
  if (key == "Class") return metadataQuery("pronom", "class", alts, true);
  if (key == "Mime") return metadataQuery("pronom", "mime", alts, true);
  if (key == "Duplicates") return metadataQuery(SorrelbyNamespace, "hash", alts, true);
  if (key == "Virus") return metadataQuery(SorrelbyNamespace, "virus_outcome", alts, true);
  return falseQuery;
}

}  // namespace sorrelby
