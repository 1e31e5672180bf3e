/*
 * Converts checklists between TOML text, step structs and the protobuf items sent to clients.
 * FromBytes fills the steps, ToBytes writes them back in a form FromBytes reads, and AsResponse
 * turns each into an item, looking its action up in a fixed table of job names.
 */
#include "definitions/checklist.h"

#include "definitions/toml_decode.h"

namespace sorrelby::definitions {

namespace {

struct ActionJob {
  std::string_view action;
  v1::JobType job;
};

// An action missing from this table starts no job, even if a job type for it exists.
constexpr ActionJob kActions[] = {
    {"commit", v1::JOB_TYPE_COMMIT},     {"siegfried", v1::JOB_TYPE_SIEGFRIED},
    {"sha256", v1::JOB_TYPE_SHA256},     {"sha512", v1::JOB_TYPE_SHA512},
    {"sha1", v1::JOB_TYPE_SHA1},         {"md5", v1::JOB_TYPE_MD5},
    {"crc", v1::JOB_TYPE_CRC},           {"blake256", v1::JOB_TYPE_BLAKE256},
    {"blake512", v1::JOB_TYPE_BLAKE512}, {"xx64", v1::JOB_TYPE_XX64},
    {"uuid4", v1::JOB_TYPE_UUID4},       {"uuid6", v1::JOB_TYPE_UUID6},
    {"uuid7", v1::JOB_TYPE_UUID7},       {"bagit", v1::JOB_TYPE_BAGIT},
    {"opex", v1::JOB_TYPE_OPEX},         {"virusscan", v1::JOB_TYPE_VIRUS_SCAN},
};

}  // namespace

std::optional<v1::JobType> ChecklistJob(std::string_view action) {
  for (const ActionJob& a : kActions) {
    if (a.action == action) return a.job;
  }
  return std::nullopt;
}

ChecklistDefinition ChecklistDefinition::FromBytes(std::string_view text) {
  ChecklistDefinition c;
  std::optional<toml::table> doc = tomlkeys::Parse(text);
  if (!doc) return c;
  const toml::array* steps = tomlkeys::Array(*doc, "Steps");
  if (steps == nullptr) return c;
  for (const toml::node& n : *steps) {
    const toml::table* t = n.as_table();
    // An element of the array that is not a table is skipped, and the steps around it are kept.
    if (t == nullptr) continue;
    ChecklistStep s;
    // A missing or mistyped key leaves the step's default in place, so a step is added even when
    // none of its keys can be read.
    if (auto b = tomlkeys::Bool(*t, "Depends")) s.Depends = *b;
    if (auto v = tomlkeys::String(*t, "Label")) s.Label = *v;
    if (auto v = tomlkeys::String(*t, "Help")) s.Help = *v;
    if (auto v = tomlkeys::String(*t, "Action")) s.Action = *v;
    c.Steps.push_back(std::move(s));
  }
  return c;
}

std::string ChecklistDefinition::ToBytes() const {
  std::string out;
  for (const ChecklistStep& s : Steps) {
    if (!out.empty()) out += "\n";
    // All four keys are written, even when empty. Without steps the text is empty, which parses as
    // an empty document and reads back as no steps.
    out += "[[Steps]]\nDepends = ";
    out += s.Depends ? "true" : "false";
    out += "\nLabel = " + detail::Q(s.Label) + "\nHelp = " + detail::Q(s.Help) +
           "\nAction = " + detail::Q(s.Action) + "\n";
  }
  return out;
}

v1::ChecklistItem asCheckListItem(const ChecklistStep& step) {
  v1::ChecklistItem item;
  item.set_depends(step.Depends);
  item.set_label(step.Label);
  // Help and job stay unset when there is nothing to send, so clients can test for their presence.
  if (!step.Help.empty()) item.set_help(step.Help);
  if (auto job = ChecklistJob(step.Action)) item.mutable_job()->set_job(*job);
  return item;
}

v1::GetDefinitionResponse ChecklistDefinition::AsResponse() const {
  v1::GetDefinitionResponse resp;
  for (const ChecklistStep& s : Steps) *resp.add_checklist() = asCheckListItem(s);
  return resp;
}

}  // namespace sorrelby::definitions
