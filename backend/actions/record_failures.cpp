/*
 * Keeps per-record failures in two places: a mark in the record's own metadata, and a count with
 * the first reason in the object, from which the job's closing error is built. Adding and clearing
 * both drop the marks that carry the object's label, so those of other jobs stay. Clearing leaves
 * the count alone.
 */
#include "actions/record_failures.h"

#include <algorithm>
#include <ctime>

#include "actions/run_action.h"
#include "metadata/fileinfo.h"

namespace sorrelby::jobs {
namespace {

constexpr std::string_view kNode = "job_error";

// A top-level mark of the job `label`.
bool isMark(const Meta& m, std::string_view label) {
  if (!m.hasField || m.Namespace() != SorrelbyNamespace || m.Name() != kNode) return false;
  return std::any_of(m.children.begin(), m.children.end(), [&](const Meta& c) {
    return c.Namespace() == SorrelbyNamespace && c.Name() == "job" && c.value == label;
  });
}

}  // namespace

std::string GroupedNumber(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: for 1234567 at i = 1 (6 left)
    // and i = 4 (3 left).
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

Meta RecordFailures::Schema() {
  const std::string ns(SorrelbyNamespace);
  return Meta(ns, std::string(kNode), "",
              {Meta(ns, "job"), Meta(ns, "message"), Meta(ns, "failed_at")});
}

bool RecordFailures::Marked(const Forest& metadata, std::string_view label) {
  return std::any_of(metadata.begin(), metadata.end(),
                     [&](const Meta& m) { return isMark(m, label); });
}

void RecordFailures::Add(Store& store, int32_t id, const std::string& path, const Error& err) {
  if (count_ == 0) AddActionSchema(store, Schema());
  ++count_;
  if (first_.empty()) {
    // Most reasons name the path already ("open PATH: no such file or directory").
    first_ = err.text().find(path) != std::string::npos ? err.text() : path + ": " + err.text();
  }
  const std::string ns(SorrelbyNamespace);
  Meta mark(ns, std::string(kNode), "",
            {Meta(ns, "job", label_), Meta(ns, "message", err.text()),
             Meta(ns, "failed_at", FormatFileTime(std::time(nullptr)))});
  store.Mutate(id, [&](Record& r) {
    // Erased before the push, so a rerun that fails again leaves one mark, with the newer reason
    // and time.
    std::erase_if(r.metadata, [&](const Meta& m) { return isMark(m, label_); });
    r.metadata.push_back(std::move(mark));
  });
}

void RecordFailures::Clear(Store& store, int32_t id) {
  store.Mutate(id, [&](Record& r) {
    std::erase_if(r.metadata, [&](const Meta& m) { return isMark(m, label_); });
  });
}

Error RecordFailures::Outcome(int64_t files) const {
  if (count_ == 0) return Error();
  // The caller counts files separately, so max keeps the total from falling below the failures: 3
  // failures with files = 2 gives "3 of 3 files".
  return Error(GroupedNumber(count_) + " of " + GroupedNumber(std::max(files, count_)) +
               (files == 1 ? " file" : " files") + " could not be read; first: " + first_);
}

}  // namespace sorrelby::jobs
