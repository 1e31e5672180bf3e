// Steps that only read the workspace: counts, reports and listings.
#include "progress_bar.h"
#include "steps.h"

namespace sorrelby::cli {

namespace {

// Used in both directions: FindReport goes from a typed name to the type to request, and NameOf
// from a type the server sent to the name to print. One table keeps the two in step.
struct ReportName {
  const char* name;
  v1::ReportType type;
};

constexpr ReportName kReports[] = {
    {"sizes", v1::REPORT_TYPE_SIZES},
    {"extensions", v1::REPORT_TYPE_EXTENSIONS},
    {"modified", v1::REPORT_TYPE_MODIFIED},
    {"duplicates", v1::REPORT_TYPE_DUPLICATES},
    {"format-class", v1::REPORT_TYPE_FORMAT_CLASS},
    {"mime-type", v1::REPORT_TYPE_MIME_TYPE},
    {"file-format", v1::REPORT_TYPE_FILE_FORMAT},
    {"multiple-identification", v1::REPORT_TYPE_MULTIPLE_IDENTIFICATION},
    {"virus-scan", v1::REPORT_TYPE_VIRUS_SCAN},
};

// The match is exact, with no lowercasing: "sizes" is found and "Sizes" is not. The pointer refers
// to the constant table and needs no freeing.
const ReportName* FindReport(const std::string& name) {
  for (const ReportName& r : kReports) {
    if (name == r.name) return &r;
  }
  return nullptr;
}

// A type without a table entry is shown as "unknown" and does not fail the step.
const char* NameOf(v1::ReportType type) {
  for (const ReportName& r : kReports) {
    if (r.type == type) return r.name;
  }
  return "unknown";
}

// The fallback "input" has to agree with the graph that RunCount and RunList set when the step
// names none, or the text would name a different tree from the one read.
std::string TreeName(const Step& step) {
  const std::string g = step.Value("graph", "input");
  return g == "all" ? "workspace" : g + " tree";
}

// Walks depth first, so a parent comes before its children and the flat "records" array can be
// read back as a tree from "depth". The node passed in is not listed itself; at depth 1 its
// children are indented by two spaces.
void ListNodes(const v1::ListRecordsResponse& node, int depth, Outcome* out) {
  for (const v1::ListRecordsResponse& child : node.children()) {
    out->text += "\n" + std::string(2 * depth, ' ') + child.name();
    out->data["records"].push_back({{"id", child.id()}, {"depth", depth}, {"name", child.name()},
                                    {"kind", v1::RecordType_Name(child.typ())}});
    ListNodes(child, depth + 1, out);
  }
}

}  // namespace

// No operand is valid, because RunReport then lists the reports that have data.
std::string CheckReportName(const Step& step) {
  if (step.operands.empty() || FindReport(step.operands[0])) return {};
  std::string known;
  for (const ReportName& r : kReports) known += (known.empty() ? "" : ", ") + std::string(r.name);
  return "unknown report \"" + step.operands[0] + "\"; reports are " + known;
}

Outcome RunCount(const Step& step, Session& session) {
  v1::CountRecordsRequest request;
  *request.mutable_scope() = ScopeOf(step);
  // Tested with has_graph() and not by value: "all" is set as GRAPH_TYPE_UNSPECIFIED, and
  // comparing values would confuse it with no choice at all.
  if (!request.scope().has_graph()) request.mutable_scope()->set_graph(v1::GRAPH_TYPE_INPUT);
  // Content only: the tree's root is a record too, but not one anybody added.
  for (int kind = v1::RECORD_TYPE_FILE; kind <= v1::RECORD_TYPE_ARCHIVE_ARCHIVE; ++kind) {
    // The loop walks plain integers, so numbers the enum does not define are skipped here and not
    // sent.
    if (v1::RecordType_IsValid(kind)) request.mutable_scope()->add_typs(static_cast<v1::RecordType>(kind));
  }
  grpc::ClientContext ctx;
  v1::CountRecordsResponse reply;
  Outcome out;
  if (!session.Check(session.stub().CountRecords(&ctx, request, &reply), "count records", &out)) return out;
  out.text = "count: " + Grouped(reply.count()) + " records in the " + TreeName(step);
  out.data["count"] = reply.count();
  return out;
}

Outcome RunReport(const Step& step, Session& session) {
  Outcome out;
  // Without an operand the step asks which reports have data; with one it fetches that report's
  // counts further down.
  if (step.operands.empty()) {
    grpc::ClientContext ctx;
    v1::PreparedFeatureAvailableResponse reply;
    if (!session.Check(session.stub().PreparedFeatureAvailable(&ctx, {}, &reply), "read the reports", &out)) {
      return out;
    }
    std::string names;
    out.data["digest"] = reply.digest();
    out.data["reports"] = nlohmann::json::array();
    for (int r : reply.report()) {
      const char* name = NameOf(static_cast<v1::ReportType>(r));
      names += (names.empty() ? "" : ", ") + std::string(name);
      out.data["reports"].push_back(name);
    }
    out.text = "report: " + (reply.digest().empty() ? std::string("no content yet") : reply.digest());
    if (!names.empty()) out.text += "\nreports with data: " + names;
    return out;
  }
  // Not tested for nullptr: CheckReportName must have accepted the operand before this runs.
  const ReportName* report = FindReport(step.operands[0]);
  v1::PreparedFeatureCountRequest request;
  request.set_report(report->type);
  grpc::ClientContext ctx;
  v1::PreparedFeatureCountResponse reply;
  if (!session.Check(session.stub().PreparedFeatureCount(&ctx, request, &reply), "read the report", &out)) {
    return out;
  }
  out.text = "report " + std::string(report->name) + ":";
  out.data["report"] = report->name;
  // Created up front so that a report without features gives an empty array and not a missing key.
  out.data["features"] = nlohmann::json::array();
  for (const auto& f : reply.features()) {
    // One line per feature, count first and then a tab: a count of 12 for "pdf" gives "12", a tab
    // and "pdf".
    out.text += "\n" + std::to_string(f.count()) + "\t" + f.value();
    out.data["features"].push_back({{"value", f.value()}, {"count", f.count()}});
  }
  return out;
}

Outcome RunList(const Step& step, Session& session) {
  v1::ListRecordsRequest request;
  *request.mutable_scope() = ScopeOf(step);
  if (!request.scope().has_graph()) request.mutable_scope()->set_graph(v1::GRAPH_TYPE_INPUT);
  request.set_display(true);
  grpc::ClientContext ctx;
  v1::ListRecordsResponse tree;
  Outcome out;
  if (!session.Check(session.stub().ListRecords(&ctx, request, &tree), "list the " + TreeName(step), &out)) {
    return out;
  }
  // The root's name forms the first line, so ListNodes starts at depth 1 to indent the children
  // below it.
  out.text = tree.name().empty() ? "(empty)" : tree.name();
  out.data["records"] = nlohmann::json::array();
  ListNodes(tree, 1, &out);
  return out;
}

}  // namespace sorrelby::cli
