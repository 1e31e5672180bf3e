/*
 * Gives each record below the output root a sidecar: an XML file holding the record's title and
 * description. The work falls into two stages. Opex first lists the records and their parents,
 * then adds virtual file records whose contents remember only the id of the described record. The
 * texts are read from the store later, in Check and Produce, which share one test, so both refuse
 * the same texts. Only a text that passes goes on to be escaped and set into the document.
 */
#include "packaging/opex.h"

#include <cstdio>
#include <memory>

#include "common/utf8.h"
#include "metadata/field_path.h"
#include "packaging/output_jobs.h"
#include "proto/record_kinds.h"

namespace sorrelby::jobs {
namespace {

// Surrogates, U+FFFE, U+FFFF and any negative value fall outside these ranges.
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

std::string escapeXMLText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // n is the number of bytes read, and the loop moves on by it for replaced characters too.
    auto [cp, n] = DecodeUtf8At(text, i);
    switch (cp) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      // An XML parser turns a literal CR into LF on reading; written as a reference, it comes back
      // as CR.
      case '\t': out += "&#x9;"; break;
      case '\n': out += "&#xA;"; break;
      case '\r': out += "&#xD;"; break;
      default:
        if (cp < 0 || !allowedInXML(cp)) {
          // These three bytes are U+FFFD in UTF-8. The encoded surrogate ED A0 80 gives three of
          // them, one for each byte.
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

// Listing everything before the first PutChild keeps one run from giving sidecars to its own
// sidecars. The three vectors share one index, so each walked record must add to all of them.
OpexPlan createOpexRecords(Store& store) {
  OpexPlan plan;
  store.WalkRead(OUTPUT_GRAPH, v1::GRAPH_TYPE_OUTPUT, [&](const Record& rec, int32_t id,
                                                          int depth) {
    if (depth == 0) return Error();
    plan.ids.push_back(id);
    plan.names.push_back(OutputName(rec) + ".opex");
    return Error();
  });
  // Parents are asked after the walk: the store's lock is held while a read-only walk runs.
  for (int32_t id : plan.ids) plan.parents.push_back(store.Parent(v1::GRAPH_TYPE_OUTPUT, id));
  return plan;
}

namespace {

// Unescaped texts of one record. Produce checks and writes the same copy, so a change in the store
// between the two steps cannot slip in an unchecked text.
struct OpexTexts {
  std::string title, description;
};

OpexTexts opexTexts(Store& store, int32_t described) {
  Record rec = store.Get(described);
  // Compiled per document: a matcher compiled before any record carried the field would
  // never match one.
  return {GetValue(rec.metadata, opexField("Title")),
          GetValue(rec.metadata, opexField("Description"))};
}

// XML 1.0 holds only UTF-8 text without most control characters; a text that is not so
// cannot be written without changing it.
Error checkOpexTexts(Store& store, int32_t id, int32_t described, const OpexTexts& texts) {
  for (const auto& [field, text] :
       {std::pair{"Title", &texts.title}, {"Description", &texts.description}}) {
    std::string why;
    // This comes first, so the loop below decodes only valid UTF-8 and every code point it prints
    // is a real one.
    if (!IsValidUtf8(*text)) {
      why = "is not valid UTF-8";
    } else {
      for (size_t i = 0; i < text->size() && why.empty();) {
        auto [cp, n] = DecodeUtf8At(*text, i);
        if (!allowedInXML(cp)) {
          char code[16];
          // A bell character, value 7, prints as U+0007. The prefix, at most eight hex digits and
          // the closing null fit in 16 bytes.
          std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
          why = std::string("holds the control character ") + code + ", which XML cannot hold";
        }
        i += n;
      }
    }
    if (why.empty()) continue;
    // The message names the sidecar by id but gives the number of the described record, since that
    // is where the field must be corrected.
    return Errorf("cannot write %s: the OPEX %s of record %d %s; correct it and commit again",
                  OutputName(store.Get(id)).c_str(), field, static_cast<int>(described),
                  why.c_str());
  }
  return Error();
}

}  // namespace

Error opexReader::Check(Store& store, int32_t id) {
  return checkOpexTexts(store, id, described_, opexTexts(store, described_));
}

Result<std::string> opexReader::Produce(Store& store, int32_t id, JobProgress&) {
  OpexTexts texts = opexTexts(store, described_);
  // Checked again because the fields may have changed since Check ran.
  if (Error e = checkOpexTexts(store, id, described_, texts)) return e;
  return opexDocument(texts.title, texts.description);
}

Error Opex(Store& store) {
  JobProgress unwatched;
  return Opex(store, unwatched);
}

Error Opex(Store& store, JobProgress& progress) {
  progress.SetActivity("adding OPEX sidecars");
  OpexPlan plan = createOpexRecords(store);
  progress.SetItemsTotal(static_cast<int64_t>(plan.ids.size()));
  for (size_t i = 0; i < plan.ids.size(); ++i) {
    // Counted before the test below, so skipped records count too and progress reaches the total.
    progress.AddItemsDone();
    if (plan.parents[i] <= SCHEMA) continue;  // taken out of the tree meanwhile
    Record rec;
    rec.typ = v1::RECORD_TYPE_VIRTUAL_FILE;
    rec.path = plan.names[i];
    // The sidecar must be in the store first: its new id is what the contents are attached to,
    // while the reader gets the id of the described record.
    int32_t id = store.PutChild(plan.parents[i], std::move(rec), v1::GRAPH_TYPE_OUTPUT);
    store.PutContents(id, std::make_shared<opexReader>(plan.ids[i]));
  }
  return Error();
}

}  // namespace sorrelby::jobs
