/*
 * Reads files again and compares them with the checksums stored on their records. Fixity adds up
 * the bytes to expect and runs a FixityAction over the ids; Prepare reads and judges one file, and
 * the PendingWrite it returns changes the record and the tally. FixityOutcome then turns the
 * finished tally into a summary or an error. Prepare runs on several threads, so it leaves the
 * tally alone and takes its digest reader from a pool behind a mutex.
 */
#include "verify/fixity.h"

#include <algorithm>
#include <ctime>
#include <optional>

#include "actions/metadata_search.h"
#include "actions/run_action.h"
#include "common/log.h"
#include "metadata/fileinfo.h"
#include "proto/record_kinds.h"
#include "store/archive_contents_plan.h"
#include "store/graph_edits.h"
#include "verify/fixity_source.h"

namespace sorrelby::jobs {
namespace {

constexpr const char* kOk = "ok";
constexpr const char* kChanged = "changed";
constexpr const char* kMissing = "missing";
// The outcome names this many unreadable files; the server log has them all.
constexpr size_t kNamedUnreadable = 10;

// Walks the tree depth first. A checksum node is not searched any deeper, and it is passed over
// unless it has an algorithm that can be computed and a hash that is not empty.
void collect(const Forest& forest, Sym ns, Sym checksum,
             std::vector<std::pair<std::string, std::string>>& out) {
  for (const Meta& m : forest) {
    if (m.hasField && m.ns == ns && m.name == checksum) {
      const Meta* algo = FindNode(m.children, SorrelbyNamespace, "algorithm");
      const Meta* hash = FindNode(m.children, SorrelbyNamespace, "hash");
      if (algo && hash && !hash->value.empty() && KnownChecksum(algo->value))
        out.emplace_back(algo->value, hash->value);
      continue;
    }
    collect(m.children, ns, checksum, out);
  }
}

// Stored hashes may be in upper case while computed ones are in lower case, so "AB12" equals
// "ab12". Texts of different length never match.
bool sameHex(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'F' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    char y = b[i] >= 'A' && b[i] <= 'F' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

// Replaces the record's top-level fixity node(s) by `node`, keeping the first one's place.
void setFixity(Forest& metadata, std::optional<Meta> node) {
  // Without a node every match is erased, which is how an unreadable file loses its earlier
  // result. With one, `placed` guards against a second use: the optional still counts as set after
  // its value has been moved out.
  const Meta key(SorrelbyNamespace, "fixity");
  bool placed = false;
  for (auto it = metadata.begin(); it != metadata.end();) {
    if (!it->hasField || !it->SameKey(key)) {
      ++it;
    } else if (node && !placed) {
      *it = std::move(*node);
      placed = true;
      ++it;
    } else {
      // erase returns the next position, so this branch must not advance the iterator itself.
      it = metadata.erase(it);
    }
  }
  if (node && !placed) metadata.push_back(std::move(*node));
}

// Reasons such as "open PATH: not a regular file" name the path already and are not given it
// twice.
std::string withPath(const std::string& path, const std::string& text) {
  if (text.find(path) != std::string::npos) return text;
  return path + ": " + text;
}

std::string files(int64_t n) { return GroupedCount(n) + (n == 1 ? " file" : " files"); }

}  // namespace

std::vector<std::pair<std::string, std::string>> StoredChecksums(const Forest& metadata) {
  std::vector<std::pair<std::string, std::string>> out;
  auto ns = FindSym(SorrelbyNamespace), checksum = FindSym("checksum");
  if (ns && checksum) collect(metadata, *ns, *checksum, out);
  return out;
}

Meta FixityAction::Schema() {
  const std::string ns(SorrelbyNamespace);
  return Meta(ns, "fixity", "", {Meta(ns, "checked_at")});
}

// The pool starts empty and grows to as many readers as are in use at once. The lock covers only
// the hand-over, not the reading.
std::unique_ptr<DigestReader> FixityAction::takeReader() {
  std::lock_guard lock(mu_);
  if (readers_.empty()) return std::make_unique<DigestReader>();
  auto r = std::move(readers_.back());
  readers_.pop_back();
  return r;
}

void FixityAction::giveReader(std::unique_ptr<DigestReader> r) {
  std::lock_guard lock(mu_);
  readers_.push_back(std::move(r));
}

Result<PendingWrite> FixityAction::Prepare(const Record& rec, Store& store, int32_t id) {
  // A record that is not file-like gets an empty write and is not counted as skipped.
  if (!FileLike(rec.typ)) return PendingWrite();
  auto sums = StoredChecksums(rec.metadata);
  bool unproduced = false;
  if (rec.typ == v1::RECORD_TYPE_VIRTUAL_FILE) {
    MaterialisablePtr c = store.Contents(id);
    unproduced = !c || !c->Materialised();
  }
  if (sums.empty() || unproduced) {
    // Nothing is written to the record here, so an earlier fixity node stays.
    return PendingWrite([this](Store&, Reports&) {
      ++tally_.skipped;
      progress_.AddSkipped();
      return Error();
    });
  }

  std::string result;
  // When this is set, `result` stays empty; the pending write tells the cases apart by that.
  std::string failure;  // set when the file could not be read
  FreshRead in = OpenFresh(store, id);
  if (in.state == FreshRead::State::Missing) {
    result = kMissing;
  } else if (in.state == FreshRead::State::Unreadable) {
    failure = withPath(rec.path, in.reason);
  } else {
    // Each label is computed once even if the record carries it twice: MD5, MD5, SHA256 gives the
    // labels MD5, SHA256, and both MD5 values are compared with the one digest.
    std::vector<std::string> labels;
    for (const auto& [label, hex] : sums)
      if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
    auto reader = takeReader();
    Result<std::vector<std::string>> got = reader->Digest(*in.reader, labels, &progress_);
    // Given back before the outcome is looked at, so a failed read does not cost the pool a
    // reader.
    giveReader(std::move(reader));
    Error closeErr = in.reader->Close();
    if (!got) {
      failure = withPath(rec.path, got.err.text());
    } else if (closeErr) {
      // A stream that fails on closing counts as unreadable, even though its digests were
      // computed.
      failure = withPath(rec.path, closeErr.text());
    } else {
      // One mismatch is enough for "changed", and a later match does not undo it.
      result = kOk;
      for (const auto& [label, hex] : sums) {
        size_t at = std::find(labels.begin(), labels.end(), label) - labels.begin();
        if (!sameHex(hex, got.value[at])) result = kChanged;
      }
    }
  }
  // Digest adds bytes as it reads them. A missing file gets its recorded size added here instead,
  // because Fixity counted it in the total.
  if (result != kOk && result != kChanged) progress_.AddBytesDone(rec.size);  // never read

  // Taken here, so the record shows when the file was read and not when the write came to run.
  std::string when = FormatFileTime(std::time(nullptr));
  return PendingWrite([this, id, result, failure, when](Store& s, Reports&) -> Error {
    const std::string ns(SorrelbyNamespace);
    std::optional<Meta> node;
    if (failure.empty()) node = Meta(ns, "fixity", result, {Meta(ns, "checked_at", when)});
    s.Mutate(id, [&](Record& r) { setFixity(r.metadata, std::move(node)); });
    if (!failure.empty()) {
      Logf("fixity: cannot read %s", failure.c_str());
      tally_.unreadable.push_back(failure);
    } else if (result == kOk) {
      ++tally_.ok;
    } else if (result == kChanged) {
      ++tally_.changed;
    } else {
      ++tally_.missing;
    }
    // An unreadable file is no error at this point, which lets the run go on; FixityOutcome
    // reports it at the end.
    return Error();
  });
}

Error FixityOutcome(const FixityTally& t, std::string& summary) {
  int64_t unreadable = static_cast<int64_t>(t.unreadable.size());
  std::string skipped =
      t.skipped > 0 ? "; " + GroupedCount(t.skipped) + " without a checksum skipped" : "";
  if (t.changed == 0 && t.missing == 0 && unreadable == 0) {
    summary = t.ok == 0 ? "no files with checksums to check" : files(t.ok) + " unchanged";
    summary += skipped;
    return Error();
  }
  // "3 of 10,000 files changed; 1 missing": the first count against the files checked.
  std::vector<std::pair<int64_t, std::string>> parts;
  // The order matters, as the first kind present leads the sentence. With 7 ok, 1 missing and 2
  // unreadable the text begins "1 of 10 files missing; 2 could not be read: ".
  if (t.changed > 0) parts.emplace_back(t.changed, "changed");
  if (t.missing > 0) parts.emplace_back(t.missing, "missing");
  if (unreadable > 0) {
    std::string p = "could not be read: ";
    for (size_t i = 0; i < t.unreadable.size() && i < kNamedUnreadable; ++i)
      p += (i > 0 ? "; " : "") + t.unreadable[i];
    // With 13 unreadable files, ten are named and the text ends in "; and 3 more".
    if (t.unreadable.size() > kNamedUnreadable)
      p += "; and " + GroupedCount(unreadable - static_cast<int64_t>(kNamedUnreadable)) + " more";
    parts.emplace_back(unreadable, std::move(p));
  }
  std::string text =
      GroupedCount(parts[0].first) + " of " + files(t.Attempted()) + " " + parts[0].second;
  for (size_t i = 1; i < parts.size(); ++i)
    text += "; " + GroupedCount(parts[i].first) + " " + parts[i].second;
  return Error(text);
}

Error Fixity(Store& store, const v1::Scope* scope, JobProgress& progress) {
  FixityAction action(progress);
  AddActionSchema(store, action.Schema());
  std::vector<int32_t> ids = Ids(store, scope);
  int64_t bytes = 0;
  for (int32_t id : ids) {
    Record rec = store.Get(id);
    if (FileLike(rec.typ) && !StoredChecksums(rec.metadata).empty()) bytes += rec.size;
  }
  progress.SetBytesTotal(bytes);
  progress.SetActivity("checking fixity");
  // Entries of one archive are read in the archive's order: one pass over it, not one each.
  ArchiveReadPlan plan(store, ids, ArchiveReadPlan::Kind::kAnyOrder, /*fromArchives=*/true);
  Reports rep;
  // When the run itself fails, its error is returned and the tally is not reported.
  if (Error err = ActionIDs(action, store, ids, rep, progress)) return err;
  std::string summary;
  Error err = FixityOutcome(action.Tally(), summary);
  // Set only on success; otherwise the counts are in the error text.
  if (!err) progress.SetSummary(summary);
  return err;
}

}  // namespace sorrelby::jobs
