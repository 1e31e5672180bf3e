/*
 * Identifies a stream by weighing evidence in order of strength: byte signatures, container
 * signatures, then text content and the file extension. The loaders fill a SignatureSet once, and
 * Identify keeps its working state in locals. Byte matches decide whether containers are opened,
 * container hits replace the byte matches, and searches that may cover the whole stream are put
 * off until that is known. Priorities and then the extension thin out the candidates; the text and
 * extension fallbacks run only when no candidate is left.
 */
#include "identify/engine.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "identify/bundled_data.h"
#include "identify/byte_matcher.h"
#include "identify/cached_reader.h"
#include "identify/container_matcher.h"
#include "identify/signature_codec.h"
#include "identify/signature_loader.h"
#include "identify/text_check.h"
#include "identify/text_formats.h"

namespace sorrelby::identify {

namespace {

constexpr const char* kTextPuid = "x-fmt/111";
constexpr uintmax_t kMaxSignatureFile = 256u << 20;

// Yields the lower-cased text after the last dot of the last path component: "a/b.tar.GZ" gives
// "gz", while "a." and "dir.d/file" give an empty string. Only '/' separates components.
std::string extensionOf(std::string_view name) {
  size_t slash = name.find_last_of('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return {};
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// The comparison is exact and ext is already lower case, so a format's extensions match only if
// they are stored in lower case. An empty ext matches no format.
bool hasExtension(const Format& f, const std::string& ext) {
  return !ext.empty() && std::find(f.extensions.begin(), f.extensions.end(), ext) != f.extensions.end();
}

// Takes a copy so it can sort without disturbing the caller; spans (8,4) and (0,2) give "[[0 2] [8
// 4]]".
std::string spansText(std::vector<MatchSpan> spans) {
  std::sort(spans.begin(), spans.end(),
            [](const MatchSpan& a, const MatchSpan& b) { return a.offset != b.offset ? a.offset < b.offset : a.length < b.length; });
  std::string out = "[";
  for (size_t i = 0; i < spans.size(); ++i) {
    if (i) out += ' ';
    out += '[' + std::to_string(spans[i].offset) + ' ' + std::to_string(spans[i].length) + ']';
  }
  return out + "]";
}

// Cheap filter before the full sequence match: false rules the signature out, true only means it
// is still possible. For a literal tied to the end, offset counts back from the end to its first
// byte: with size 100 and offset 4, it starts at 96 and may be at most 4 bytes long.
bool quickCheck(CachedReader& reader, const QuickCheck& q) {
  if (q.kind == QuickCheck::Kind::None) return true;
  int64_t len = static_cast<int64_t>(q.literal.size());
  int64_t at = q.kind == QuickCheck::Kind::FromStart ? q.offset : reader.Size() - q.offset;
  if (at < 0 || at + len > reader.Size()) return false;
  std::span<const uint8_t> v = reader.View(at, len);
  return static_cast<int64_t>(v.size()) == len && std::memcmp(v.data(), q.literal.data(), q.literal.size()) == 0;
}

struct Candidate {
  int format = 0;
  bool container = false;
  std::vector<MatchSpan> spans;
};

// Drops every candidate that another candidate has priority over (a mutual claim drops neither).
void applyPriorities(const SignatureSet& set, std::vector<Candidate>* cands) {
  if (cands->size() < 2) return;
  auto over = [&](int a, int b) {
    const auto& p = set.formats[a].priorityOver;  // sorted
    return std::binary_search(p.begin(), p.end(), b);
  };
  std::vector<Candidate> kept;
  for (const Candidate& c : *cands) {
    // Each candidate is tested against the full list, not against kept, so a beaten format still
    // beats others: if A is over B and B over C, only A stays.
    bool beaten = std::any_of(cands->begin(), cands->end(), [&](const Candidate& d) {
      return d.format != c.format && over(d.format, c.format) && !over(c.format, d.format);
    });
    if (!beaten) kept.push_back(c);
  }
  cands->swap(kept);
}

bool readFile(const std::filesystem::path& p, std::string* out, std::string* err) {
  std::error_code ec;
  uintmax_t size = std::filesystem::file_size(p, ec);
  if (ec || size > kMaxSignatureFile) {
    *err = "cannot read " + p.string();
    return false;
  }
  std::ifstream in(p, std::ios::binary);
  out->resize(static_cast<size_t>(size));
  if (!in.read(out->data(), static_cast<std::streamsize>(size))) {
    *err = "cannot read " + p.string();
    return false;
  }
  return true;
}

}  // namespace

EngineResult Engine::LoadFromTexts(std::string_view droidXml, std::string_view containerXml,
                                   std::string_view classesTsv, std::string droidName, std::string containerName) {
  EngineResult r;
  std::shared_ptr<Engine> e(new Engine());
  r.error = LoadSignatureSet(droidXml, containerXml, classesTsv, &e->set_);
  if (!r.error.empty()) return r;
  MarkBinaryKin(&e->set_);
  e->details_ = droidName + "; " + containerName;
  r.engine = std::move(e);
  return r;
}

EngineResult Engine::LoadBundled() {
  EngineResult r;
  std::shared_ptr<Engine> e(new Engine());
  r.error = DecodeSignatureSet(bundled::SignatureBlob(), &e->set_);
  if (!r.error.empty()) return r;
  MarkBinaryKin(&e->set_);
  e->details_ = std::string(bundled::DroidName()) + "; " + std::string(bundled::ContainerName());
  r.engine = std::move(e);
  return r;
}

EngineResult Engine::LoadFrom(const std::string& dir) {
  namespace fs = std::filesystem;
  EngineResult r;
  std::error_code ec;
  fs::path droid, container, classes;
  for (const fs::directory_entry& de : fs::directory_iterator(dir, ec)) {
    std::string name = de.path().filename().string();
    auto ends = [&](std::string_view s) { return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0; };
    // The greatest name wins by text comparison, so V122 is taken over V121 whatever order the
    // folder is listed in.
    if (name.rfind("DROID_SignatureFile_", 0) == 0 && ends(".xml") && (droid.empty() || name > droid.filename().string()))
      droid = de.path();
    if (name.rfind("container-signature-", 0) == 0 && ends(".xml") &&
        (container.empty() || name > container.filename().string()))
      container = de.path();
    if (name == "format-classes.tsv") classes = de.path();
  }
  if (ec) {
    r.error = "cannot read signature folder " + dir + ": " + ec.message();
    return r;
  }
  if (droid.empty() || container.empty()) {
    r.error = "no signature files in " + dir;
    return r;
  }
  std::string droidText, containerText, classesText;
  if (!readFile(droid, &droidText, &r.error) || !readFile(container, &containerText, &r.error)) return r;
  // The classes file is optional; without it classesText stays empty.
  if (!classes.empty() && !readFile(classes, &classesText, &r.error)) return r;
  return LoadFromTexts(droidText, containerText, classesText, droid.filename().string(), container.filename().string());
}

// The order must match Identification::values(), which pairs with these names by position.
const std::vector<std::string>& Engine::FieldNames() const {
  static const std::vector<std::string> names{"namespace", "id", "format", "version", "mime", "class", "basis", "warning"};
  return names;
}

Identification Engine::describe(int format) const {
  const Format& f = set_.formats[format];
  Identification id;
  id.id = f.puid;
  id.format = f.name;
  id.version = f.version;
  id.mime = f.mime;
  id.formatClass = f.formatClass;
  return id;
}

std::vector<Identification> Engine::Identify(std::string_view fileName, const ByteSource& source) const {
  const std::string ext = extensionOf(fileName);
  CachedReader reader(source);
  std::vector<Identification> out;

  // Byte signatures; a format is tested only until one of its signatures matches. Sequences
  // that may search the whole stream wait until containers have had their say.
  std::vector<Candidate> cands;
  std::vector<char> matched(set_.formats.size(), 0);
  ByteMatcher matcher(reader, &set_.scan);
  std::vector<MatchSpan> spans;
  struct Deferred {
    int sig;
    std::vector<MatchSpan> spans;
  };
  std::vector<Deferred> deferred;
  // The first signature to match a format supplies its spans; later ones add nothing for that
  // format.
  auto record = [&](const InternalSignature& sig, const std::vector<MatchSpan>& found) {
    for (int f : sig.formats) {
      if (matched[f]) continue;
      matched[f] = 1;
      cands.push_back({f, false, found});
    }
  };
  auto settled = [&](const InternalSignature& sig) {
    return std::all_of(sig.formats.begin(), sig.formats.end(), [&](int f) { return matched[f] != 0; });
  };
  // May be called twice for one entry, in the trigger pass and again after the containers; an
  // entry that matched is then skipped because record has marked all its formats.
  auto finish = [&](Deferred& d) {
    const InternalSignature& sig = set_.internal[d.sig];
    if (!settled(sig) && matcher.MatchSequences(sig, sig.deepFrom, sig.sequences.size(), &d.spans)) record(sig, d.spans);
  };

  std::span<const uint8_t> first = reader.View(0, 1);
  if (!first.empty()) {
    // Merge, in file order, the signatures for this first byte with those not tied to it.
    const std::vector<int>& a = set_.startingWith[first[0]];
    const std::vector<int>& b = set_.notAtStart;
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
      // Both lists must be ascending: {2, 7} and {3} are taken as 2, 3, 7. The order matters
      // because an earlier signature settles a format for the later ones.
      int si = (j >= b.size() || (i < a.size() && a[i] < b[j])) ? a[i++] : b[j++];
      const InternalSignature& sig = set_.internal[si];
      if (settled(sig) || !quickCheck(reader, sig.quick)) continue;
      spans.clear();
      if (!matcher.MatchSequences(sig, 0, sig.deepFrom, &spans)) continue;
      // The early sequences matched; those from deepFrom on are still owed, so the signature does
      // not count as a match yet.
      if (sig.deepFrom < sig.sequences.size()) {
        deferred.push_back({si, spans});
      } else {
        record(sig, spans);
      }
    }
  }

  // Container signatures, when a byte match names a container format.
  auto isTrigger = [&](int f) {
    return std::any_of(set_.triggers.begin(), set_.triggers.end(), [&](const auto& t) { return t.first == f; });
  };
  // These must be finished first: the container step reads matched, and a trigger format still
  // waiting here would never open its container.
  for (Deferred& d : deferred) {
    const InternalSignature& sig = set_.internal[d.sig];
    if (std::any_of(sig.formats.begin(), sig.formats.end(), isTrigger)) finish(d);
  }
  std::vector<Candidate> containerCands;
  bool triedOle2 = false, triedZip = false;
  for (const auto& [format, type] : set_.triggers) {
    if (!matched[format]) continue;
    // Several trigger formats can share a type, but one pass per type is enough, since
    // MatchContainers is not told which format triggered it.
    bool& tried = type == ContainerType::OLE2 ? triedOle2 : triedZip;
    if (tried) continue;
    tried = true;
    for (const ContainerHit& h : MatchContainers(set_, type, source)) {
      bool dup = std::any_of(containerCands.begin(), containerCands.end(), [&](const Candidate& c) { return c.format == h.format; });
      if (!dup) containerCands.push_back({h.format, true, {}});
    }
  }
  // Container hits replace the byte matches, and the remaining deferred searches are then never
  // run.
  if (!containerCands.empty()) {
    cands.swap(containerCands);
  } else {
    for (Deferred& d : deferred) finish(d);
    // Report in signature-file order of the formats, whichever pass found them.
    std::stable_sort(cands.begin(), cands.end(), [](const Candidate& x, const Candidate& y) { return x.format < y.format; });
  }

  // Priorities go first, so the extension cannot bring back a format that a better one has ruled
  // out.
  applyPriorities(set_, &cands);
  // Among equals, the extension decides: keep the ones it confirms, if any.
  if (cands.size() > 1) {
    // If no candidate has the extension, they all stay: a wrong file name must not erase matches
    // on content.
    std::vector<Candidate> confirmed;
    for (const Candidate& c : cands)
      if (hasExtension(set_.formats[c.format], ext)) confirmed.push_back(c);
    if (!confirmed.empty()) cands.swap(confirmed);
  }

  for (const Candidate& c : cands) {
    const Format& f = set_.formats[c.format];
    Identification id = describe(c.format);
    bool extOk = hasExtension(f, ext);
    if (c.container) {
      if (extOk && f.extensions.front() == ext) {
        id.basis = "container match with trigger and default extension";
      } else if (extOk) {
        id.basis = "extension match " + ext + "; container match with trigger";
      } else {
        id.basis = "container match with trigger";
      }
    } else {
      id.basis = (extOk ? "extension match " + ext + "; " : std::string()) + "byte match at " + spansText(c.spans);
    }
    // A name without an extension counts as a mismatch too; a format that lists no extensions
    // gives no warning.
    if (!extOk && !f.extensions.empty()) id.warning = "extension mismatch";
    out.push_back(std::move(id));
  }
  if (!out.empty()) return out;

  // Nothing on bytes or containers: the extension's candidates, plain text, or nothing.
  std::vector<int> byExt, unsignedByExt;
  if (auto it = set_.byExtension.find(ext); it != set_.byExtension.end()) byExt = it->second;
  // Formats with byte or container signatures are left out: their signatures were available and
  // did not identify the stream, so the name alone is not enough.
  for (int f : byExt)
    if (set_.formats[f].signatures.empty() && !set_.formats[f].hasContainer) unsignedByExt.push_back(f);

  TextKind text = CheckText(reader);
  if (text != TextKind::None) {
    std::string how = "text match " + std::string(TextKindName(text));
    // Only a single unsigned format is conclusive; with two or more the extension cannot decide,
    // and the general text format is used.
    if (unsignedByExt.size() == 1 && TextBacked(set_.formats[unsignedByExt[0]])) {
      Identification id = describe(unsignedByExt[0]);
      id.basis = "extension match " + ext + "; " + how;
      out.push_back(std::move(id));
      return out;
    }
    if (auto it = set_.byPuid.find(kTextPuid); it != set_.byPuid.end()) {
      Identification id = describe(it->second);
      id.basis = how;
      out.push_back(std::move(id));
      return out;
    }
  }
  // An empty stream is not identified by its name alone and falls through to UNKNOWN.
  if (unsignedByExt.size() == 1 && reader.Size() > 0) {
    Identification id = describe(unsignedByExt[0]);
    id.basis = "extension match " + ext;
    id.warning = "match on extension only";
    out.push_back(std::move(id));
    return out;
  }
  Identification none;
  none.id = "UNKNOWN";
  none.warning = "no match";
  // Lists every format of the extension, signed ones included, e.g. "no match; possibilities based
  // on extension are fmt/1, fmt/2".
  if (!byExt.empty()) {
    none.warning += "; possibilities based on extension are ";
    for (size_t i = 0; i < byExt.size(); ++i) {
      if (i) none.warning += ", ";
      none.warning += set_.formats[byExt[i]].puid;
    }
  }
  out.push_back(std::move(none));
  return out;
}

}  // namespace sorrelby::identify
