/*
 * Turns the DROID signature XML, the container signature XML and a tab-separated class table into
 * one SignatureSet whose records refer to one another by vector index. LoadSignatureSet runs the
 * steps in a fixed order: formats come first, because containers, triggers and classes find their
 * format through byPuid. Byte signatures from both XML texts pass through the same readers, from
 * fragment to sub-sequence to byte sequence to signature. A signature that cannot be read is
 * dropped and counted, while malformed XML or a missing root element ends the load with a reason.
 */
#include "identify/signature_loader.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cstdlib>
#include <map>

#include "identify/pattern_parser.h"
#include "identify/signature_codec.h"

namespace sorrelby::identify {

namespace {

// A missing, empty, non-numeric or overflowing attribute gives the fallback. from_chars accepts a
// leading number and ignores what follows it, so "12abc" gives 12, but it takes neither leading
// spaces nor a plus sign.
int64_t attrInt(const pugi::xml_node& n, const char* name, int64_t fallback) {
  pugi::xml_attribute a = n.attribute(name);
  if (!a) return fallback;
  std::string_view v = a.value();
  int64_t out = fallback;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  if (ec != std::errc()) return fallback;
  return out;
}

std::string lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 0x7F become where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Groups fragments by Position (1 touches the anchor) into segments of alternatives.
bool readFragments(const pugi::xml_node& sub, const char* tag, std::vector<Segment>* out, std::string* err) {
  // The map is ordered by Position, so segments come out nearest the anchor first whatever their
  // order in the XML. The numbers themselves are then dropped: positions 1 and 3 become segments 0
  // and 1.
  std::map<int64_t, Segment> byPos;
  for (pugi::xml_node f : sub.children(tag)) {
    Alternative a;
    if (!ParseAlternative(f.child_value(), &a, err)) return false;
    // Gaps are kept at 0 <= gapMin <= gapMax. Without MaxOffset the gap is fixed at gapMin, and a
    // maximum below the minimum is raised to it: 4 and 2 become 4 and 4.
    a.gapMin = std::max<int64_t>(0, attrInt(f, "MinOffset", 0));
    a.gapMax = std::max<int64_t>(a.gapMin, attrInt(f, "MaxOffset", a.gapMin));
    // Fragments that share a Position are alternatives for the same place; one without a Position
    // counts as 1.
    byPos[attrInt(f, "Position", 1)].alts.push_back(std::move(a));
  }
  for (auto& [pos, seg] : byPos) out->push_back(std::move(seg));
  return true;
}

bool readByteSequence(const pugi::xml_node& bs, ByteSequence* out, std::string* err) {
  std::string_view ref = bs.attribute("Reference").value();
  if (ref == "BOFoffset") {
    out->anchor = Anchor::BOF;
  } else if (ref == "EOFoffset") {
    out->anchor = Anchor::EOF_;
  } else {
    // Any other reference, a missing one included, leaves the sequence without a fixed end to
    // count from.
    out->anchor = Anchor::Variable;
  }
  std::vector<std::pair<int64_t, pugi::xml_node>> subs;
  int64_t order = 0;
  // The counter moves on for each element, even one that has its own Position, so an element
  // without one takes its place in the file, counted from 1. The stable sort below keeps file
  // order among equal positions.
  for (pugi::xml_node s : bs.children("SubSequence")) subs.emplace_back(attrInt(s, "Position", ++order), s);
  std::stable_sort(subs.begin(), subs.end(), [](auto& a, auto& b) { return a.first < b.first; });
  if (subs.empty()) {
    *err = "byte sequence without sub-sequence";
    return false;
  }
  for (auto& [pos, s] : subs) {
    int64_t mn = std::max<int64_t>(0, attrInt(s, "SubSeqMinOffset", 0));
    // A negative maximum stands for no upper limit, which is what a missing SubSeqMaxOffset gives.
    // That is why the next line raises only a maximum of 0 or more to the minimum.
    int64_t mx = attrInt(s, "SubSeqMaxOffset", -1);
    if (mx >= 0 && mx < mn) mx = mn;
    std::vector<SubSequence> parsed;
    if (!ParseSequence(s.child("Sequence").child_value(), mn, mx, &parsed, err)) return false;
    std::vector<Segment> left, right;
    if (!readFragments(s, "LeftFragment", &left, err)) return false;
    if (!readFragments(s, "RightFragment", &right, err)) return false;
    // One Sequence text may be parsed into several parts. Left fragments lie before the whole text
    // and so belong to the first part, right fragments to the last.
    for (auto& seg : left) parsed.front().left.push_back(std::move(seg));
    for (auto& seg : right) parsed.back().right.push_back(std::move(seg));
    for (auto& p : parsed) {
      // Finish is called once the fragments are attached, so it sees the complete part.
      p.Finish();
      out->subs.push_back(std::move(p));
    }
  }
  return true;
}

// Cheap, tightly placed sequences first so that most signatures fail after a few byte compares.
int sequenceCost(const ByteSequence& s) {
  const SubSequence& f = s.subs.front();
  // An unbounded window counts as 2^40, which the cap of 999999 below brings back into the range
  // of int.
  int64_t window = f.maxOffset < 0 ? (int64_t{1} << 40) : f.maxOffset - f.minOffset;
  // The base outweighs the capped window: a start sequence at one fixed offset with 2 parts costs
  // 2, an end sequence with a window of 10 and 1 part costs 1000011, and a variable one costs over
  // 3000000.
  int base = s.anchor == Anchor::Variable ? 3000000 : (s.anchor == Anchor::EOF_ ? 1000000 : 0);
  return base + static_cast<int>(std::min<int64_t>(window, 999999)) + static_cast<int>(s.subs.size());
}

// Stops at the first unreadable byte sequence and leaves sig half filled, so callers throw sig
// away on false. A signature with no byte sequence is refused too, as it would have nothing to
// test.
bool readInternalSignature(const pugi::xml_node& node, InternalSignature* sig, std::string* err) {
  sig->id = static_cast<int>(attrInt(node, "ID", 0));
  for (pugi::xml_node bs : node.children("ByteSequence")) {
    ByteSequence seq;
    if (!readByteSequence(bs, &seq, err)) return false;
    sig->sequences.push_back(std::move(seq));
  }
  if (sig->sequences.empty()) {
    *err = "signature without byte sequence";
    return false;
  }
  std::stable_sort(sig->sequences.begin(), sig->sequences.end(),
                   [](const ByteSequence& a, const ByteSequence& b) { return sequenceCost(a) < sequenceCost(b); });
  return true;
}

// Total extent of a side whose every fragment has one length and one gap; -1 when it varies.
int64_t fixedExtent(const std::vector<Segment>& side) {
  // Adds gap and length per segment: a gap of 2 before 3 bytes, then a gap of 0 before 4 bytes,
  // gives 5 + 4 = 9. An empty side gives 0, while a segment without alternatives gives -1.
  int64_t total = 0;
  for (const Segment& seg : side) {
    int64_t w = -1;
    for (const Alternative& a : seg.alts) {
      if (a.gapMin != a.gapMax) return -1;
      // Just the sum has to agree between alternatives: gap 1 with length 3 and gap 0 with length
      // 4 both take 4 bytes.
      if (w >= 0 && w != a.gapMin + a.length) return -1;
      w = a.gapMin + a.length;
    }
    if (w < 0) return -1;
    total += w;
  }
  return total;
}

bool singleLiteral(const Segment& seg) {
  // With two or more alternatives no single literal has to be present, so none could serve as a
  // test that rules the signature out.
  return seg.alts.size() == 1 && seg.alts[0].isLiteral && seg.alts[0].length > 0;
}

// Picks a literal at a fixed place of the stream, preferring the start, then the end.
QuickCheck quickCheckOf(const InternalSignature& sig) {
  QuickCheck best;
  auto offer = [&](QuickCheck q) {
    bool better = false;
    if (best.kind == QuickCheck::Kind::None) {
      better = true;
    } else if (q.kind == QuickCheck::Kind::FromStart && best.kind == QuickCheck::Kind::FromEnd) {
      better = true;
    } else if (q.kind == best.kind && q.kind == QuickCheck::Kind::FromStart) {
      // Between two literals counted from the start, one at offset 0 wins, since startingWith can
      // file the signature under its first byte. Otherwise the longer one wins, and a tie keeps
      // the earlier. Among literals counted from the end, the first offered stays.
      better = (q.offset == 0) != (best.offset == 0) ? q.offset == 0 : q.literal.size() > best.literal.size();
    }
    if (better) best = std::move(q);
  };
  for (const ByteSequence& seq : sig.sequences) {
    const SubSequence& sub = seq.subs.front();
    // With more than one possible offset the literal would have no fixed place, so the sequence
    // offers nothing.
    if (sub.maxOffset != sub.minOffset) continue;
    if (seq.anchor == Anchor::BOF) {
      // The outermost left fragment, or the anchor when there is none, starts at the fixed offset.
      if (!sub.left.empty() && singleLiteral(sub.left.back()))
        offer({QuickCheck::Kind::FromStart, sub.minOffset, sub.left.back().alts[0].literal});
      // The anchor's place is known only if the left side has a fixed size: with minOffset 10 and
      // an extent of 5 the anchor literal starts at 15.
      int64_t left = fixedExtent(sub.left);
      if (left >= 0 && singleLiteral(sub.anchor))
        offer({QuickCheck::Kind::FromStart, sub.minOffset + left, sub.anchor.alts[0].literal});
    } else if (seq.anchor == Anchor::EOF_) {
      if (!sub.right.empty() && singleLiteral(sub.right.back())) {
        const std::string& lit = sub.right.back().alts[0].literal;
        // FromEnd offsets run from the end of the stream back to the literal's first byte, so its
        // own length is added: 4 bytes that end 2 bytes before the end give 6.
        offer({QuickCheck::Kind::FromEnd, sub.minOffset + static_cast<int64_t>(lit.size()), lit});
      }
      int64_t right = fixedExtent(sub.right);
      if (right >= 0 && singleLiteral(sub.anchor)) {
        const std::string& lit = sub.anchor.alts[0].literal;
        // Here the right side lies between the literal and the end: minOffset 0, a right extent of
        // 3 and a literal of 4 bytes give 7.
        offer({QuickCheck::Kind::FromEnd, sub.minOffset + right + static_cast<int64_t>(lit.size()), lit});
      }
    }
  }
  return best;
}

void buildQuickChecks(SignatureSet* set) {
  // Just the signatures in set->internal are covered; those held by container files keep the kind
  // None here.
  for (InternalSignature& sig : set->internal) sig.quick = quickCheckOf(sig);
}

// Each line holds a PUID, a tab and the class, which is everything after the first tab. Blank
// lines, # lines, lines without a tab and unknown PUIDs are passed over, and a repeated PUID takes
// the last class given.
void readClasses(std::string_view tsv, SignatureSet* set) {
  size_t pos = 0;
  while (pos < tsv.size()) {
    size_t eol = tsv.find('\n', pos);
    // A last line without a newline ends at the end of the text; pos then becomes size + 1, which
    // ends the loop.
    if (eol == std::string_view::npos) eol = tsv.size();
    std::string_view line = tsv.substr(pos, eol - pos);
    pos = eol + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    auto it = set->byPuid.find(std::string(line.substr(0, tab)));
    if (it != set->byPuid.end()) set->formats[it->second].formatClass = std::string(line.substr(tab + 1));
  }
}

std::string loadDroid(std::string_view xml, SignatureSet* set) {
  pugi::xml_document doc;
  pugi::xml_parse_result r = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!r) return std::string("signature file: ") + r.description();
  pugi::xml_node root = doc.child("FFSignatureFile");
  if (!root) return "signature file: no FFSignatureFile element";
  // The document dies with this function, so each text that is kept is copied into a std::string.
  set->signatureVersion = root.attribute("Version").value();

  std::unordered_map<int, int> sigIndex;  // signature ID -> index
  for (pugi::xml_node n : root.child("InternalSignatureCollection").children("InternalSignature")) {
    InternalSignature sig;
    std::string err;
    // A signature that is skipped gets no entry in sigIndex, so a format that names its ID loses
    // that one reference and is still loaded.
    if (!readInternalSignature(n, &sig, &err)) {
      ++set->skippedSignatures;
      continue;
    }
    sigIndex[sig.id] = static_cast<int>(set->internal.size());
    set->internal.push_back(std::move(sig));
  }

  std::unordered_map<int, int> formatIndex;  // FileFormat ID -> index
  // Runs parallel to set->formats: one entry is pushed for each format that is kept. Priorities
  // stay as IDs until all formats are read, because one may name a format further down the file.
  std::vector<std::vector<int>> priorityIds;
  for (pugi::xml_node n : root.child("FileFormatCollection").children("FileFormat")) {
    Format f;
    f.id = static_cast<int>(attrInt(n, "ID", 0));
    f.puid = n.attribute("PUID").value();
    f.name = n.attribute("Name").value();
    f.version = n.attribute("Version").value();
    f.mime = n.attribute("MIMEType").value();
    // This must come before idx is used, so that no table points to a format that was dropped.
    if (f.puid.empty()) continue;
    int idx = static_cast<int>(set->formats.size());
    for (pugi::xml_node e : n.children("Extension")) {
      std::string ext = lower(e.child_value());
      // A repeated extension, also one that differs only in case, would put the format into
      // byExtension twice.
      if (!ext.empty() && std::find(f.extensions.begin(), f.extensions.end(), ext) == f.extensions.end())
        f.extensions.push_back(ext);
    }
    for (pugi::xml_node s : n.children("InternalSignatureID")) {
      auto it = sigIndex.find(static_cast<int>(std::strtol(s.child_value(), nullptr, 10)));
      if (it == sigIndex.end()) continue;
      f.signatures.push_back(it->second);
      // The link is stored both ways, and idx is already right although the format itself is
      // pushed only at the end of the loop.
      set->internal[it->second].formats.push_back(idx);
    }
    std::vector<int> prio;
    for (pugi::xml_node p : n.children("HasPriorityOverFileFormatID"))
      prio.push_back(static_cast<int>(std::strtol(p.child_value(), nullptr, 10)));
    priorityIds.push_back(std::move(prio));
    formatIndex[f.id] = idx;
    set->byPuid[f.puid] = idx;
    for (const std::string& ext : f.extensions) set->byExtension[ext].push_back(idx);
    set->formats.push_back(std::move(f));
  }
  for (size_t i = 0; i < set->formats.size(); ++i) {
    for (int id : priorityIds[i]) {
      auto it = formatIndex.find(id);
      // Unknown IDs and a format's priority over itself are dropped. What is stored here are the
      // direct priorities, in file order.
      if (it != formatIndex.end() && it->second != static_cast<int>(i)) set->formats[i].priorityOver.push_back(it->second);
    }
  }
  return {};
}

std::string loadContainers(std::string_view xml, SignatureSet* set) {
  pugi::xml_document doc;
  pugi::xml_parse_result r = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!r) return std::string("container signature file: ") + r.description();
  pugi::xml_node root = doc.child("ContainerSignatureMapping");
  if (!root) return "container signature file: no ContainerSignatureMapping element";

  std::unordered_map<int, int> byId;
  for (pugi::xml_node n : root.child("ContainerSignatures").children("ContainerSignature")) {
    ContainerSignature cs;
    cs.id = static_cast<int>(attrInt(n, "Id", 0));
    std::string_view type = n.attribute("ContainerType").value();
    if (type == "OLE2") {
      cs.type = ContainerType::OLE2;
    } else if (type == "ZIP") {
      cs.type = ContainerType::ZIP;
    } else {
      // Other container types are passed over without counting as skipped signatures.
      continue;
    }
    cs.description = n.child_value("Description");
    bool ok = true;
    for (pugi::xml_node fn : n.child("Files").children("File")) {
      ContainerFile cf;
      cf.path = fn.child_value("Path");
      for (pugi::xml_node sn : fn.child("BinarySignatures").child("InternalSignatureCollection").children("InternalSignature")) {
        InternalSignature sig;
        std::string err;
        if (!readInternalSignature(sn, &sig, &err)) {
          // The break leaves just the signature loop. The remaining files are still read, but ok
          // stays false and the container signature is dropped below.
          ok = false;
          break;
        }
        cf.signatures.push_back(std::move(sig));
      }
      if (cf.path.empty()) ok = false;
      cs.files.push_back(std::move(cf));
    }
    // One bad file drops the whole container signature: all its files must match, so without that
    // file it would ask for less than the XML does and match too much.
    if (!ok || cs.files.empty()) {
      ++set->skippedSignatures;
      continue;
    }
    byId[cs.id] = static_cast<int>(set->containers.size());
    set->containers.push_back(std::move(cs));
  }
  for (pugi::xml_node m : root.child("FileFormatMappings").children("FileFormatMapping")) {
    // A mapping without signatureId looks for -1. Mappings to a dropped container signature or an
    // unknown PUID are ignored.
    auto c = byId.find(static_cast<int>(attrInt(m, "signatureId", -1)));
    auto f = set->byPuid.find(m.attribute("Puid").value());
    if (c == byId.end() || f == set->byPuid.end()) continue;
    set->containers[c->second].formats.push_back(f->second);
    set->formats[f->second].hasContainer = true;
  }
  for (pugi::xml_node t : root.child("TriggerPuids").children("TriggerPuid")) {
    auto f = set->byPuid.find(t.attribute("Puid").value());
    if (f == set->byPuid.end()) continue;
    std::string_view type = t.attribute("ContainerType").value();
    if (type == "OLE2") set->triggers.emplace_back(f->second, ContainerType::OLE2);
    if (type == "ZIP") set->triggers.emplace_back(f->second, ContainerType::ZIP);
  }
  return {};
}

}  // namespace

std::string LoadSignatureSet(std::string_view droidXml, std::string_view containerXml,
                             std::string_view classesTsv, SignatureSet* set) {
  *set = SignatureSet{};
  // On failure set keeps what was read so far, so the returned text decides whether it may be
  // used.
  if (std::string err = loadDroid(droidXml, set); !err.empty()) return err;
  if (std::string err = loadContainers(containerXml, set); !err.empty()) return err;
  readClasses(classesTsv, set);
  buildQuickChecks(set);
  IndexSignatureSet(set);
  if (set->formats.empty()) return "signature file: no formats";
  return {};
}

}  // namespace sorrelby::identify
