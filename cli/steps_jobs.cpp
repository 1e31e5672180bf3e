// Steps that start a background job and wait for it.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "steps.h"

namespace sorrelby::cli {

namespace {

// FindAlgorithm lowercases the name it is given but not the table's, so a name added here must be
// in lower case or it will not match. Several names may share one job, as "blake2b-256" and
// "blake256" do.
struct Algorithm {
  const char* name;
  v1::JobType job;
};

// Names as the checklist and the desktop client know them, plus the labels written in metadata.
constexpr Algorithm kAlgorithms[] = {
    {"sha256", v1::JOB_TYPE_SHA256},      {"sha512", v1::JOB_TYPE_SHA512},
    {"sha1", v1::JOB_TYPE_SHA1},          {"md5", v1::JOB_TYPE_MD5},
    {"crc", v1::JOB_TYPE_CRC},            {"blake2b-256", v1::JOB_TYPE_BLAKE256},
    {"blake2b-512", v1::JOB_TYPE_BLAKE512}, {"xxh64", v1::JOB_TYPE_XX64},
    {"blake256", v1::JOB_TYPE_BLAKE256},  {"blake512", v1::JOB_TYPE_BLAKE512},
    {"xx64", v1::JOB_TYPE_XX64},
};

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Returns a pointer into the constant table, so the result stays valid and nobody frees it. An
// unknown name gives nullptr, which CheckAlgorithm turns into a message and RunChecksum does not
// test for.
const Algorithm* FindAlgorithm(const std::string& name) {
  const std::string key = Lower(name);
  for (const Algorithm& a : kAlgorithms) {
    if (key == a.name) return &a;
  }
  return nullptr;
}

// Two stages with one label: a refused PutJob comes back as the "start ..." failure without
// waiting, and an accepted one hands the reply's status to Session::Wait, whose outcome is the
// result.
Outcome StartAndWait(Session& session, const std::string& label, v1::PutJobRequest request) {
  grpc::ClientContext ctx;
  v1::PutJobResponse reply;
  Outcome out;
  if (!session.Check(session.stub().PutJob(&ctx, request, &reply), "start " + label, &out)) return out;
  return session.Wait(reply.status(), label);
}

// Sends the job with the step's graph and query. defaultQuery is passed on to ScopeOf as the
// fallback for the "query" option, and an empty payload leaves that request field unset.
Outcome ScopedJob(const Step& step, Session& session, const std::string& label, v1::JobType job,
                  const std::string& defaultQuery = {}, const std::string& payload = {}) {
  v1::PutJobRequest request;
  request.set_job(job);
  *request.mutable_scope() = ScopeOf(step, defaultQuery);
  if (!payload.empty()) request.set_payload(payload);
  return StartAndWait(session, label, std::move(request));
}

// Sends no scope and takes no Step, so a caller's graph and query options have no effect on these
// jobs. Callers pass what the job works on, if anything, as the payload.
Outcome PlainJob(Session& session, const std::string& label, v1::JobType job, const std::string& payload = {}) {
  v1::PutJobRequest request;
  request.set_job(job);
  if (!payload.empty()) request.set_payload(payload);
  return StartAndWait(session, label, std::move(request));
}

}  // namespace

// Both a missing graph and an unknown one give nullopt; CheckScope tells them apart. "all" gives a
// real value, GRAPH_TYPE_UNSPECIFIED, so ScopeOf still sets the field and callers that test
// has_graph() do not put their own default in its place.
std::optional<v1::GraphType> GraphOption(const Step& step) {
  const std::string g = Lower(step.Value("graph"));
  if (g == "input") return v1::GRAPH_TYPE_INPUT;
  if (g == "output") return v1::GRAPH_TYPE_OUTPUT;
  if (g == "unlinked") return v1::GRAPH_TYPE_UNLINKED;
  if (g == "all") return v1::GRAPH_TYPE_UNSPECIFIED;
  return std::nullopt;
}

// Leaves graph and query unset when the step gives neither and there is no default. An unknown
// graph is dropped here without a message, so CheckScope has to run before the step does.
v1::Scope ScopeOf(const Step& step, const std::string& defaultQuery) {
  v1::Scope scope;
  if (auto graph = GraphOption(step)) scope.set_graph(*graph);
  const std::string query = step.Value("query", defaultQuery);
  if (!query.empty()) scope.set_query(query);
  return scope;
}

// An empty string means the scope is fine. The raw option is tested first because GraphOption
// answers nullopt for a missing graph too: with no graph the step passes, with "inptu" it gets the
// message.
std::string CheckScope(const Step& step) {
  if (!step.Value("graph").empty() && !GraphOption(step)) {
    return "unknown graph \"" + step.Value("graph") + "\"; use input, output, unlinked or all";
  }
  return {};
}

// The default here must stay the same as in RunChecksum, which looks the name up again. The
// message leaves out the short metadata labels such as "xx64", though the table accepts them.
std::string CheckAlgorithm(const Step& step) {
  const std::string name = step.Value("algorithm", "sha256");
  if (FindAlgorithm(name) == nullptr) {
    return "unknown checksum algorithm \"" + name +
           "\"; use sha256, sha512, sha1, md5, crc, blake2b-256, blake2b-512 or xxh64";
  }
  return CheckScope(step);
}

std::string CheckUuidVersion(const Step& step) {
  const std::string v = step.Value("version", "4");
  if (v != "4" && v != "6" && v != "7") return "unknown UUID version \"" + v + "\"; use 4, 6 or 7";
  return CheckScope(step);
}

// Relies on CheckAlgorithm having passed, since the looked-up pointer is used without a test. The
// label is lowercased, so "SHA256" is shown as "checksum sha256".
Outcome RunChecksum(const Step& step, Session& session) {
  const Algorithm* a = FindAlgorithm(step.Value("algorithm", "sha256"));
  return ScopedJob(step, session, "checksum " + Lower(step.Value("algorithm", "sha256")), a->job);
}

Outcome RunIdentify(const Step& step, Session& session) {
  return ScopedJob(step, session, "identify", v1::JOB_TYPE_SIEGFRIED);
}

Outcome RunUuid(const Step& step, Session& session) {
  const std::string v = step.Value("version", "4");
  // Whatever is not "6" or "7" becomes version 4, so CheckUuidVersion must have refused other
  // values first. A new version needs a change in both places.
  const v1::JobType job = v == "6" ? v1::JOB_TYPE_UUID6 : v == "7" ? v1::JOB_TYPE_UUID7 : v1::JOB_TYPE_UUID4;
  return ScopedJob(step, session, "uuid v" + v, job);
}

Outcome RunUnarchive(const Step& step, Session& session) {
  return ScopedJob(step, session, "unarchive", v1::JOB_TYPE_UNARCHIVE);
}

Outcome RunFixity(const Step& step, Session& session) {
  return ScopedJob(step, session, "fixity", v1::JOB_TYPE_FIXITY);
}

Outcome RunImport(const Step& step, Session& session) {
  // The operand serves as both label and payload. With no operand and no query, the step sends
  // payload "loc" over records matching "Extension=json".
  const std::string label = step.operands.empty() ? "loc" : step.operands[0];
  return ScopedJob(step, session, "import " + label, v1::JOB_TYPE_IMPORT, "Extension=json", label);
}

// Needs one operand, which is read without a size test. The empty braces keep the default query
// empty, so the mapping name lands in the payload and not in the query.
Outcome RunMap(const Step& step, Session& session) {
  return ScopedJob(step, session, "map " + step.operands[0], v1::JOB_TYPE_MAPPING, {}, step.operands[0]);
}

Outcome RunOpex(const Step&, Session& session) { return PlainJob(session, "opex", v1::JOB_TYPE_OPEX); }

Outcome RunBagit(const Step&, Session& session) { return PlainJob(session, "bagit", v1::JOB_TYPE_BAGIT); }

Outcome RunTable(const Step& step, Session& session) {
  return PlainJob(session, "table " + step.operands[0], v1::JOB_TYPE_TABLE_OUTPUT, step.operands[0]);
}

Outcome RunValidate(const Step& step, Session& session) {
  const std::string& bag = step.operands[0];
  struct stat st {};
  // Tested on this machine before a job is started, so the folder has to be visible to the command
  // line itself. stat follows symbolic links, so a link to a folder passes.
  if (::stat(bag.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return Failed("validate: no such folder: " + bag);
  }
  Outcome out = PlainJob(session, "validate " + bag, v1::JOB_TYPE_BAG_VALIDATE, bag);
  // A server from before bag validation refuses the job type by name.
  if (!out.ok && out.error.find(": invalid action") != std::string::npos) {
    // The plain explanation replaces the server's message, which is handed to Failed as its second
    // argument.
    return Failed("validate: this server cannot validate bags (it is older than this command line)", out.error);
  }
  out.data["bag"] = bag;
  out.data["valid"] = out.ok;
  return out;
}

namespace {

// Save and open come with the workspace files; an older server refuses them by name.
Outcome FileJob(Session& session, const char* verb, v1::JobType job, const std::string& path) {
  const std::string label = std::string(verb) + " " + path;
  Outcome out = PlainJob(session, label, job, path);
  // The server's own text may already begin with what is done to which file.
  if (const std::string twice = label + ": " + label + ": "; out.error.rfind(twice, 0) == 0) {
    // Removes one label and the ": " after it, hence the 2. With label "save a.x", the error "save
    // a.x: save a.x: disk full" becomes "save a.x: disk full". The ": invalid action" search below
    // still matches afterwards, because one label and its colon remain.
    out.error.erase(0, label.size() + 2);
  }
  if (!out.ok && out.error.find(": invalid action") != std::string::npos) {
    return Failed(std::string(verb) + ": this server has no workspace files (it is older than this command line)",
                  out.error);
  }
  // Set on success and on ordinary failure alike, so the data names the file either way; the
  // older-server return above leaves without it.
  out.data["file"] = path;
  return out;
}

}  // namespace

Outcome RunSave(const Step& step, Session& session) {
  return FileJob(session, "save", v1::JOB_TYPE_SAVE, step.operands[0]);
}

Outcome RunOpen(const Step& step, Session& session) {
  return FileJob(session, "open", v1::JOB_TYPE_OPEN, step.operands[0]);
}

}  // namespace sorrelby::cli
