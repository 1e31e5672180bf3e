/*
 * Finds the formats of a ZIP or OLE2 container by testing its members against the container
 * signatures. MatchContainers opens the container as a Members object, and fileMatches looks up
 * each file a signature names and runs a ByteMatcher over its content. Opened members stay in
 * Members, so signatures that ask for the same file share its reader and cached bytes.
 */
#include "identify/container_matcher.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

#include "identify/byte_matcher.h"
#include "identify/cached_reader.h"
#include "identify/ole2_reader.h"
#include "identify/zip_reader.h"

namespace sorrelby::identify {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values, which a plain char above 127 can be, hence the cast.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// One opened member of the container, kept while all signatures are tested.
struct OpenMember {
  std::unique_ptr<ByteSource> source;
  // Refers to *source, so it is declared after it and destroyed first. Moving the pair is fine, as
  // the source itself stays where it is on the heap.
  std::unique_ptr<CachedReader> reader;
};

class Members {
 public:
  virtual ~Members() = default;
  // Index of the member named path, or -1; for a path ending in '/', any member below it counts.
  virtual int Find(const std::string& path) const = 0;
  virtual std::unique_ptr<ByteSource> Open(int index) const = 0;

  // A member that cannot be opened is stored with a null reader, so the attempt is not repeated;
  // callers must check for null.
  CachedReader* Reader(int index) {
    auto it = open_.find(index);
    if (it == open_.end()) {
      OpenMember m;
      m.source = Open(index);
      if (m.source) m.reader = std::make_unique<CachedReader>(*m.source);
      it = open_.emplace(index, std::move(m)).first;
    }
    return it->second.reader.get();
  }

 private:
  std::unordered_map<int, OpenMember> open_;
};

class ZipMembers : public Members {
 public:
  explicit ZipMembers(const ByteSource& src) : zip_(src) {}
  bool Open() {
    if (!zip_.Open()) return false;
    const auto& e = zip_.Entries();
    for (size_t i = 0; i < e.size(); ++i) byName_.emplace(e[i].name, static_cast<int>(i));
    return true;
  }
  int Find(const std::string& path) const override {
    auto it = byName_.find(path);
    if (it != byName_.end()) return it->second;
    if (!path.empty() && path.back() == '/') {
      // In the sorted map the names that begin with path follow directly from its lower bound, so
      // one comparison is enough: "word/" finds "word/document.xml".
      auto lb = byName_.lower_bound(path);
      if (lb != byName_.end() && lb->first.compare(0, path.size(), path) == 0) return lb->second;
    }
    return -1;
  }
  std::unique_ptr<ByteSource> Open(int index) const override { return zip_.OpenEntry(zip_.Entries()[index]); }

 private:
  ZipReader zip_;
  std::map<std::string, int> byName_;  // first entry of each name
};

class Ole2Members : public Members {
 public:
  explicit Ole2Members(const ByteSource& src) : ole_(src) {}
  bool Open() {
    if (!ole_.Open()) return false;
    const auto& e = ole_.Entries();
    // Of paths that differ only in case, emplace keeps the first.
    for (size_t i = 0; i < e.size(); ++i) byName_.emplace(lower(e[i].path), static_cast<int>(i));
    return true;
  }
  // Compound-file names compare without regard to case.
  int Find(const std::string& path) const override {
    std::string key = lower(path);
    // Keys are looked up without a final slash, so "Data/" finds the entry "data".
    if (!key.empty() && key.back() == '/') key.pop_back();
    auto it = byName_.find(key);
    return it == byName_.end() ? -1 : it->second;
  }
  std::unique_ptr<ByteSource> Open(int index) const override { return ole_.OpenStream(ole_.Entries()[index]); }

 private:
  Ole2Reader ole_;
  std::map<std::string, int> byName_;
};

// A file without signatures only has to be present; otherwise one matching signature is enough.
bool fileMatches(Members& members, const ContainerFile& file) {
  int idx = members.Find(file.path);
  if (idx < 0) return false;
  if (file.signatures.empty()) return true;
  CachedReader* reader = members.Reader(idx);
  if (!reader) return false;
  ByteMatcher matcher(*reader);
  std::vector<MatchSpan> spans;
  for (const InternalSignature& sig : file.signatures)
    if (matcher.Match(sig, &spans)) return true;
  return false;
}

}  // namespace

std::vector<ContainerHit> MatchContainers(const SignatureSet& set, ContainerType type, const ByteSource& source) {
  std::vector<ContainerHit> hits;
  std::unique_ptr<Members> members;
  if (type == ContainerType::ZIP) {
    auto z = std::make_unique<ZipMembers>(source);
    // This Open fills byName_ and is not part of Members, so it must run before the pointer is
    // moved to the base type. A container that cannot be opened gives no hits.
    if (!z->Open()) return hits;
    members = std::move(z);
  } else {
    auto o = std::make_unique<Ole2Members>(source);
    if (!o->Open()) return hits;
    members = std::move(o);
  }
  for (const ContainerSignature& cs : set.containers) {
    if (cs.type != type || cs.formats.empty()) continue;
    // Every file must match, and the test stops at the first that does not, so later members are
    // not opened in vain.
    bool all = std::all_of(cs.files.begin(), cs.files.end(),
                           [&](const ContainerFile& f) { return fileMatches(*members, f); });
    if (!all) continue;
    for (int f : cs.formats) {
      // A format is reported once, with the id of the first signature that gave it: formats 7 and
      // 9 followed by 9 and 12 yield three hits, with 9 credited to the first.
      bool seen = std::any_of(hits.begin(), hits.end(), [&](const ContainerHit& h) { return h.format == f; });
      if (!seen) hits.push_back({f, cs.id});
    }
  }
  return hits;
}

}  // namespace sorrelby::identify
