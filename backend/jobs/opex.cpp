/*
 * Gives each record below the output root a virtual ".opex" file beside it, holding a small XML
 * document with its title and description. Opex collects the whole plan first and adds children
 * afterwards, so the walk never meets the files being added. The XML is built only when Produce is
 * called, from the described record's metadata at that moment.
 */
#include "jobs/opex.h"

#include <memory>

#include "jobs/output_jobs.h"
#include "metadata/field_path.h"
#include "proto/record_kinds.h"

namespace sorrelby::jobs {
namespace {

// Decodes one UTF-8 sequence at s[i]; returns the code point and its length, or -1 and 1 for
// a byte that does not start a valid, shortest-form sequence.
std::pair<int32_t, size_t> decodeUTF8(std::string_view s, size_t i) {
  // The cast keeps bytes from 0x80 up from turning negative where char is signed.
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return {c, 1};
  size_t n;
  int32_t cp;
  // 0xC0 and 0xC1 could only start overlong forms, so they are left out. For example, C3 A9 gives
  // 3, then (3 << 6) | 0x29 = 0xE9.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return {-1, 1};
  }
  // Must come before the loop, which reads up to s[i + n - 1].
  if (i + n > s.size()) return {-1, 1};
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return {-1, 1};
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // E0 80 80 would decode to 0, an overlong form, and F4 90 80 80 to 0x110000, past the last code
  // point.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return {-1, 1};
  if (cp >= 0xD800 && cp <= 0xDFFF) return {-1, 1};
  return {cp, n};
}

bool allowedInXML(int32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

PathMatcher opexField(std::string_view name) {
  FieldPath p;
  auto* e = p.add_entries();
  e->set_namespace_(std::string(opexNS));
  e->set_name(std::string(name));
  return CompilePath(p);
}

}  // namespace

// An invalid byte advances by one and yields one replacement character, so a cut-off E2 82 yields
// two.
std::string escapeXMLText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto [cp, n] = decodeUTF8(text, i);
    switch (cp) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      case '\t': out += "&#x9;"; break;
      case '\n': out += "&#xA;"; break;
      // Written literally, a carriage return would be normalised to a line feed by an XML parser.
      case '\r': out += "&#xD;"; break;
      default:
        if (cp < 0 || !allowedInXML(cp)) {
          // The UTF-8 bytes of U+FFFD, the replacement character.
          out += "\xEF\xBF\xBD";
        } else {
          out.append(text.substr(i, n));
        }
    }
    i += n;
  }
  return out;
}

std::string opexDocument(std::string_view title, std::string_view description) {
  std::string out;
  out += "<OPEXMetadata xmlns=\"";
  out += opexXMLNS;
  out += "\">\n  <Properties>\n    <Title>";
  out += escapeXMLText(title);
  out += "</Title>\n    <Description>";
  out += escapeXMLText(description);
  out += "</Description>\n  </Properties>\n</OPEXMetadata>";
  return out;
}

// Fills three vectors that share an index: the described id, the new file's name and the parent.
OpexPlan createOpexRecords(Store& store) {
  OpexPlan plan;
  store.WalkRead(OUTPUT_GRAPH, v1::GRAPH_TYPE_OUTPUT, [&](const Record& rec, int32_t id,
                                                          int depth) {
    // Depth 0 is the root itself, which gets no file.
    if (depth == 0) return Error();
    plan.ids.push_back(id);
    plan.names.push_back(OutputName(rec) + ".opex");
    return Error();
  });
  // Parents are asked after the walk: the store's lock is held while a read-only walk runs.
  for (int32_t id : plan.ids) plan.parents.push_back(store.Parent(v1::GRAPH_TYPE_OUTPUT, id));
  return plan;
}

Result<std::string> opexReader::Produce(Store& store, int32_t) {
  // The unnamed id parameter is not used; described_ names the record the text is about.
  Record rec = store.Get(described_);
  // Compiled per document: a matcher compiled before any record carried the field would
  // never match one.
  PathMatcher title = opexField("Title");
  PathMatcher description = opexField("Description");
  return opexDocument(GetValue(rec.metadata, title), GetValue(rec.metadata, description));
}

Error Opex(Store& store) {
  OpexPlan plan = createOpexRecords(store);
  for (size_t i = 0; i < plan.ids.size(); ++i) {
    if (plan.parents[i] <= SCHEMA) continue;  // taken out of the tree meanwhile
    Record rec;
    rec.typ = v1::RECORD_TYPE_VIRTUAL_FILE;
    rec.path = plan.names[i];
    int32_t id = store.PutChild(plan.parents[i], std::move(rec), v1::GRAPH_TYPE_OUTPUT);
    // The contents are attached by id, which exists only once PutChild has returned.
    store.PutContents(id, std::make_shared<opexReader>(plan.ids[i]));
  }
  return Error();
}

}  // namespace sorrelby::jobs
