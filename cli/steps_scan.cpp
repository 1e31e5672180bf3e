// The virus scan step: the job, then the list of infected files, which makes the step fail.
#include "steps.h"

namespace sorrelby::cli {

namespace {

struct Infected {
  std::string path;
  std::string signature;
};

// Every infected file-like record of the step's tree, page by page (the query matches only
// files), with its signature.
bool ListInfected(const Step& step, Session& session, std::vector<Infected>* found, Outcome* out) {
  v1::ListRecordsRequest request;
  *request.mutable_scope() = ScopeOf(step);
  request.mutable_scope()->set_query("Virus=infected");
  auto* path = request.add_fields();
  auto* entry = path->add_entries();
  entry->set_namespace_("sorrelby");
  entry->set_name("virus_signature");
  // Pages hold 50 records; the bound only stops a server that never runs out of pages.
  for (int page = 1; page <= 1'000'000; ++page) {
    request.set_page(page);
    grpc::ClientContext ctx;
    v1::ListRecordsResponse reply;
    if (!session.Check(session.stub().ListRecords(&ctx, request, &reply), "list the infected files", out)) {
      return false;
    }
    if (reply.children().empty()) break;
    for (const auto& rec : reply.children()) {
      if (rec.typ() == v1::RECORD_TYPE_ROOT) continue;
      found->push_back({rec.name(), rec.fields().empty() ? std::string() : rec.fields(0).value()});
    }
  }
  return true;
}

}  // namespace

Outcome RunScan(const Step& step, Session& session) {
  v1::PutJobRequest request;
  request.set_job(v1::JOB_TYPE_VIRUS_SCAN);
  *request.mutable_scope() = ScopeOf(step);
  if (std::string db = step.Value("database"); !db.empty()) request.set_payload(db);
  grpc::ClientContext ctx;
  v1::PutJobResponse reply;
  Outcome out;
  if (!session.Check(session.stub().PutJob(&ctx, request, &reply), "start virus scan", &out)) return out;
  out = session.Wait(reply.status(), "virus scan");
  // A job that could not read some files still scanned the others: list what it found.
  if (out.interrupted || (!out.ok && out.error.find("could not be read") == std::string::npos)) return out;

  std::vector<Infected> infected;
  Outcome listed;
  if (!ListInfected(step, session, &infected, &listed)) return listed;
  out.data["infected"] = nlohmann::json::array();
  for (const Infected& i : infected) {
    out.data["infected"].push_back({{"path", i.path}, {"signature", i.signature}});
  }
  if (infected.empty()) return out;
  std::string list;
  for (const Infected& i : infected) list += "\nINFECTED\t" + i.path + "\t" + i.signature;
  if (out.ok) {
    out.ok = false;
    out.error = "virus scan: " + Grouped(static_cast<int64_t>(infected.size())) +
                (infected.size() == 1 ? " infected file" : " infected files");
  }
  out.text = "virus scan:" + list;
  out.textOnFailure = true;
  return out;
}

}  // namespace sorrelby::cli
