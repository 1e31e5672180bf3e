#include "identify/text_formats.h"

#include <string_view>
#include <unordered_map>

namespace sorrelby::identify {

namespace {

// A byte no text file holds: the C0 controls other than tab, line breaks, form feed and escape,
// NUL and DEL (as the text check sees them).
bool notText(uint8_t c) {
  if (c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x1B) return false;
  return c < 0x20 || c == 0x7F;
}

bool segmentNeedsBinary(const Segment& s) {
  for (const Alternative& a : s.alts) {
    for (char c : a.literal)
      if (notText(static_cast<uint8_t>(c))) return true;
    for (const ByteTest& t : a.tests)
      if (t.kind == ByteTest::Kind::Exact && !t.negate && notText(t.lo)) return true;
  }
  return false;
}

bool needsBinary(const InternalSignature& sig) {
  for (const ByteSequence& seq : sig.sequences) {
    for (const SubSequence& sub : seq.subs) {
      if (segmentNeedsBinary(sub.anchor)) return true;
      for (const Segment& s : sub.left)
        if (segmentNeedsBinary(s)) return true;
      for (const Segment& s : sub.right)
        if (segmentNeedsBinary(s)) return true;
    }
  }
  return false;
}

// The name without its last word; empty for a name of one word.
std::string_view family(std::string_view name) {
  size_t sp = name.rfind(' ');
  return sp == std::string_view::npos ? std::string_view() : name.substr(0, sp);
}

}  // namespace

void MarkBinaryKin(SignatureSet* set) {
  // The names and families that some format recognised by binary bytes (or as a container)
  // carries: its full name, and each of its leading runs of words.
  std::unordered_map<std::string_view, bool> binary;
  for (const Format& f : set->formats) {
    bool bin = f.hasContainer;
    for (int s : f.signatures) bin = bin || needsBinary(set->internal[s]);
    if (!bin) continue;
    std::string_view name = f.name;
    binary[name] = true;
    for (size_t sp = name.find(' '); sp != std::string_view::npos; sp = name.find(' ', sp + 1))
      binary[name.substr(0, sp)] = true;
  }
  for (Format& f : set->formats) {
    std::string_view fam = family(f.name);
    f.binaryKin = binary.count(f.name) > 0 || (!fam.empty() && binary.count(fam) > 0);
  }
}

bool TextBacked(const Format& f) {
  const std::string& m = f.mime;
  if (m.empty() && f.formatClass.empty()) return true;
  if (m.rfind("text/", 0) == 0 || f.formatClass.rfind("Text", 0) == 0) return true;
  for (const char* word : {"json", "xml", "javascript", "yaml", "csv"})
    if (m.find(word) != std::string::npos) return true;
  return !f.binaryKin && m != "application/octet-stream";
}

}  // namespace sorrelby::identify
