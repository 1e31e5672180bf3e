#include "packaging/opex.h"

#include <memory>

#include "common/utf8.h"
#include "metadata/field_path.h"
#include "packaging/output_jobs.h"
#include "proto/record_kinds.h"

namespace sorrelby::jobs {
namespace {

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
    auto [cp, n] = DecodeUtf8At(text, i);
    switch (cp) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      case '\t': out += "&#x9;"; break;
      case '\n': out += "&#xA;"; break;
      case '\r': out += "&#xD;"; break;
      default:
        if (cp < 0 || !allowedInXML(cp)) {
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

Result<std::string> opexReader::Produce(Store& store, int32_t id, JobProgress&) {
  Record rec = store.Get(described_);
  // Compiled per document: a matcher compiled before any record carried the field would
  // never match one.
  PathMatcher titlePath = opexField("Title");
  PathMatcher descriptionPath = opexField("Description");
  std::string title = GetValue(rec.metadata, titlePath);
  std::string description = GetValue(rec.metadata, descriptionPath);
  // XML needs UTF-8; a text that is not cannot be written without changing it.
  for (const auto& [field, text] : {std::pair{"Title", &title}, {"Description", &description}}) {
    if (!IsValidUtf8(*text)) {
      return Errorf("cannot write %s: the OPEX %s of record %d is not valid UTF-8; correct it "
                    "and commit again",
                    OutputName(store.Get(id)).c_str(), field, static_cast<int>(described_));
    }
  }
  return opexDocument(title, description);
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
    progress.AddItemsDone();
    if (plan.parents[i] <= SCHEMA) continue;  // taken out of the tree meanwhile
    Record rec;
    rec.typ = v1::RECORD_TYPE_VIRTUAL_FILE;
    rec.path = plan.names[i];
    int32_t id = store.PutChild(plan.parents[i], std::move(rec), v1::GRAPH_TYPE_OUTPUT);
    store.PutContents(id, std::make_shared<opexReader>(plan.ids[i]));
  }
  return Error();
}

}  // namespace sorrelby::jobs
