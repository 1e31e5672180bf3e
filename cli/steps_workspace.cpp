// Steps that fill and arrange the workspace and write it out.
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <functional>

#include "progress_bar.h"
#include "steps.h"

namespace sorrelby::cli {

namespace {

constexpr int32_t kOutputRoot = 2;

// The ids of a tree listing below its root, folders before what they hold. Files marked
// deleted (and what a deleted folder holds) are left out unless `withDeleted`: they go to the
// output only when picked themselves.
void CollectIds(const v1::ListRecordsResponse& node, bool withDeleted, std::vector<int32_t>* ids) {
  for (const v1::ListRecordsResponse& child : node.children()) {
    if (child.deleted() && !withDeleted) continue;
    ids->push_back(child.id());
    CollectIds(child, withDeleted, ids);
  }
}

// The first sorrelby:output_location value in a metadata forest.
std::string FindOutputLocation(const google::protobuf::RepeatedPtrField<v1::Metadata>& nodes) {
  for (const v1::Metadata& m : nodes) {
    if (m.field().namespace_() == "sorrelby" && m.field().name() == "output_location") return m.field().value();
    if (std::string found = FindOutputLocation(m.children()); !found.empty()) return found;
  }
  return {};
}

Outcome SetOutputLocation(Session& session, const std::string& dir) {
  v1::UpdateFieldRequest request;
  request.set_id(kOutputRoot);
  request.set_overwrite(true);
  request.mutable_field()->set_namespace_("sorrelby");
  request.mutable_field()->set_name("output_location");
  request.mutable_field()->set_value(dir);
  grpc::ClientContext ctx;
  v1::UpdateFieldResponse reply;
  Outcome out;
  if (!session.Check(session.stub().UpdateField(&ctx, request, &reply), "set the output folder", &out)) return out;
  out.text = "output folder: " + dir;
  out.data["output_dir"] = dir;
  return out;
}

}  // namespace

Outcome RunAdd(const Step& step, Session& session) {
  Outcome all;
  int64_t added = 0;
  nlohmann::json paths = nlohmann::json::array();
  for (const std::string& path : step.operands) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Failed("add: no such file or folder: " + path);
    v1::PutFilePathRequest request;
    request.set_path(path);
    if (step.Flag("exclude-system-files")) request.set_exclude_system_files(true);
    grpc::ClientContext ctx;
    v1::PutFilePathResponse reply;
    Outcome out;
    if (!session.Check(session.stub().PutFilePath(&ctx, request, &reply), "add " + path, &out)) return out;
    out = session.Wait(reply.status(), "add " + path);
    if (!out.ok) return out;
    if (out.data.contains("items_done")) added += out.data["items_done"].get<int64_t>();
    nlohmann::json one = out.data;
    one["path"] = path;
    paths.push_back(std::move(one));
    all.text += (all.text.empty() ? "" : "\n") + out.text;
  }
  all.data["paths"] = std::move(paths);
  if (added > 0) all.data["items_done"] = added;
  return all;
}

Outcome RunLink(const Step& step, Session& session) {
  v1::ListRecordsRequest listing;
  listing.mutable_scope()->set_graph(v1::GRAPH_TYPE_INPUT);
  const std::string query = step.Value("query");
  if (!query.empty()) listing.mutable_scope()->set_query(query);
  grpc::ClientContext ctx;
  v1::ListRecordsResponse tree;
  Outcome out;
  if (!session.Check(session.stub().ListRecords(&ctx, listing, &tree), "read the input tree", &out)) return out;

  v1::LinkRecordsRequest request;
  request.set_origin(v1::GRAPH_TYPE_INPUT);
  request.set_target(v1::GRAPH_TYPE_OUTPUT);
  request.set_target_id(-1);
  std::vector<int32_t> ids;
  // A query picks records by what they are: deleted ones it names are meant.
  CollectIds(tree, !query.empty(), &ids);
  if (ids.empty()) {
    return Failed(query.empty() ? "link: the input tree is empty; add content first"
                                : "link: no input record matches " + query);
  }
  // A folder is linked with everything listed below it: the selection holds them all, in order.
  for (int32_t id : ids) request.add_records(id);
  grpc::ClientContext linkCtx;
  v1::LinkRecordsResponse reply;
  if (!session.Check(session.stub().LinkRecords(&linkCtx, request, &reply), "link records", &out)) return out;
  out.text = "link: " + Grouped(static_cast<int64_t>(ids.size())) + " records linked to the output tree";
  out.data["linked"] = ids.size();
  return out;
}

Outcome RunOutputDir(const Step& step, Session& session) { return SetOutputLocation(session, step.operands[0]); }

std::string CheckBagInfo(const Step& step) {
  for (const std::string& pair : step.operands) {
    const size_t eq = pair.find('=');
    if (eq == std::string::npos || eq == 0) return "bag-info fields are written NAME=VALUE, got \"" + pair + "\"";
    const std::string name = pair.substr(0, eq);
    // bag-info.txt labels end at ":" and may not hold line breaks; a blank at either end would
    // make a second label of one the bag computes ("Payload-Oxum ").
    bool bad = name.find_first_of(":\r\n") != std::string::npos || std::isspace(static_cast<unsigned char>(name.front())) ||
               std::isspace(static_cast<unsigned char>(name.back()));
    for (const char* computed : {"Bagging-Date", "Bag-Size", "Payload-Oxum"}) {
      bad |= strcasecmp(name.c_str(), computed) == 0;
    }
    if (bad) return "bag-info field name \"" + name + "\" is not allowed";
  }
  return {};
}

Outcome RunBagInfo(const Step& step, Session& session) {
  Outcome out;
  for (const std::string& pair : step.operands) {
    const size_t eq = pair.find('=');
    v1::UpdateFieldRequest request;
    request.set_id(kOutputRoot);
    request.set_overwrite(true);
    request.mutable_field()->set_namespace_("bagit");
    request.mutable_field()->set_name(pair.substr(0, eq));
    request.mutable_field()->set_value(pair.substr(eq + 1));
    grpc::ClientContext ctx;
    v1::UpdateFieldResponse reply;
    if (!session.Check(session.stub().UpdateField(&ctx, request, &reply), "set " + pair.substr(0, eq), &out)) {
      return out;
    }
    out.data["fields"][pair.substr(0, eq)] = pair.substr(eq + 1);
  }
  out.text = "bag-info: " + std::to_string(step.operands.size()) + " fields set";
  return out;
}

Outcome RunCommit(const Step& step, Session& session) {
  if (!step.operands.empty()) {
    Outcome set = SetOutputLocation(session, step.operands[0]);
    if (!set.ok) return set;
  }
  v1::GetRecordRequest get;
  get.set_id(kOutputRoot);
  grpc::ClientContext ctx;
  v1::GetRecordResponse root;
  Outcome out;
  if (!session.Check(session.stub().GetRecord(&ctx, get, &root), "read the output tree", &out)) return out;
  const std::string dir = FindOutputLocation(root.metadata());
  if (dir.empty()) return Failed("commit: no output folder set; give one (commit DIR) or run output-dir first");

  // Files already there with the names of committed files would be replaced without a word.
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(dir, ec) && !step.Flag("overwrite")) {
    if (!fs::is_directory(dir, ec)) return Failed("commit: " + dir + " exists and is not a folder");
    if (fs::directory_iterator(dir, ec) != fs::directory_iterator()) {
      return Failed("commit: the output folder " + dir + " is not empty; choose a new folder or pass --overwrite");
    }
  }
  v1::PutJobRequest request;
  request.set_job(v1::JOB_TYPE_COMMIT);
  // The server refuses to write a bag among other files unless told so.
  if (step.Flag("overwrite")) request.set_payload("overwrite");
  grpc::ClientContext jobCtx;
  v1::PutJobResponse reply;
  if (!session.Check(session.stub().PutJob(&jobCtx, request, &reply), "start the commit", &out)) return out;
  out = session.Wait(reply.status(), "commit");
  out.data["output_dir"] = dir;
  if (out.interrupted && out.data.value("cancelled", false)) {
    // Files written before the stop stay in place; the folder is not the whole output tree.
    out.error = "interrupted: the commit was cancelled after " +
                std::to_string(out.data.value("items_done", int64_t{0})) + " of " +
                std::to_string(out.data.value("items_total", int64_t{0})) + " files were written; the output in " +
                dir + " is incomplete";
  }
  if (out.ok) out.text = "commit: written to " + dir;
  return out;
}

}  // namespace sorrelby::cli
