/*
 * Scans one record's bytes and turns the verdict into a metadata tree on that record. The work is
 * split in two: Prepare reads and scans without changing the store, and the write it returns later
 * stores the tree and updates the counts. Whether an earlier scan still stands is asked in both
 * halves, first to save the work and then to avoid overwriting a result that arrived in between. A
 * cancelled or failed read ends as an error, so nothing is written for it.
 */
#include "virusscan/scan_action.h"

#include <algorithm>
#include <ctime>

#include "actions/metadata_search.h"
#include "metadata/fileinfo.h"
#include "proto/record_kinds.h"
#include "store/read_closers.h"

namespace sorrelby::virusscan {
namespace {

constexpr size_t kReadBlock = 1 << 20;

// Lets the engine ask the job whether it was cancelled. Without a progress object the answer is
// no.
class ProgressCancel final : public CancelCheck {
 public:
  explicit ProgressCancel(const JobProgress* p) : p_(p) {}
  bool Cancelled() const override { return p_ != nullptr && p_->Cancelled(); }

 private:
  const JobProgress* p_;
};

// Returns a pointer into the node's own children, valid only while that node is unchanged.
const Meta* childNamed(const Meta& node, std::string_view name) {
  for (const Meta& c : node.children) {
    if (c.hasField && c.Namespace() == SorrelbyNamespace && c.Name() == name) return &c;
  }
  return nullptr;
}

// A missing child and an empty value both give an empty string.
std::string childValue(const Meta& node, std::string_view name) {
  const Meta* c = childNamed(node, name);
  return c == nullptr ? std::string() : c->value;
}

// The record's earlier scan, if any.
Forest::const_iterator findScan(const Forest& md) {
  return std::find_if(md.begin(), md.end(), [](const Meta& m) {
    return m.hasField && m.Namespace() == SorrelbyNamespace && m.Name() == "virus_scan";
  });
}

// True when the earlier scan stands: a verdict of the same engine and database.
bool stillValid(const Meta& scan, const Engine& e) {
  // "not scanned" never stands, so such records are tried again on each run, for example after a
  // limit was raised.
  std::string outcome = childValue(scan, "virus_outcome");
  return (outcome == OutcomeText(Outcome::Clean) || outcome == OutcomeText(Outcome::Infected)) &&
         childValue(scan, "engine_version") == e.EngineVersion() &&
         childValue(scan, "database_version") == e.DatabaseVersion();
}

}  // namespace

ScanAction::ScanAction(std::shared_ptr<const Engine> engine, JobProgress* progress)
    : engine_(std::move(engine)), progress_(progress) {}

Meta ScanAction::Schema() {
  const std::string ns(SorrelbyNamespace);
  // Lists all possible children; a stored tree has the signature only when infected and the reason
  // only when not scanned.
  return Meta(ns, "virus_scan", "",
              {Meta(ns, "virus_outcome"), Meta(ns, "virus_signature"), Meta(ns, "virus_reason"),
               Meta(ns, "engine_version"), Meta(ns, "database_version"), Meta(ns, "scanned_at")});
}

Result<Verdict> ScanAction::scan(const Record& rec, Store& store, int32_t id) {
  ProgressCancel cancel(progress_);
  // Checked on the recorded size before opening, so an oversized entry is not read at all.
  if (std::string why = engine_->TooLarge(rec.size); !why.empty())
    return Verdict{Outcome::NotScanned, {}, why};
  Result<ReadCloserPtr> in = OpenStream(store, id);
  if (!in) return in.err;
  ReadCloser& r = *in.value;
  Verdict v;
  // A reader with a descriptor is scanned in place; a negative one means the bytes come only as a
  // stream.
  if (int fd = r.Fd(); fd >= 0) {
    v = engine_->ScanFd(fd, rec.path, &cancel);
    if (progress_) progress_->AddBytesDone(rec.size);
  } else {
    // An entry read from its archive: held in memory for the scan, up to the size limit.
    std::string bytes;
    const int64_t limit = engine_->MaxFileSize();
    for (;;) {
      if (cancel.Cancelled()) {
        r.Close();
        return CancelledError();
      }
      size_t at = bytes.size();
      // Grows by one block, reads into the new part, then shrinks to what arrived, so a short read
      // leaves no padding to be scanned.
      bytes.resize(at + kReadBlock);
      Result<size_t> n = r.Read(bytes.data() + at, kReadBlock);
      if (!n) {
        r.Close();
        return n.err;
      }
      bytes.resize(at + n.value);
      if (progress_) progress_->AddBytesDone(static_cast<int64_t>(n.value));
      if (n.value == 0) break;
      // Guards against a stream longer than its recorded size. With a limit of 1,500,000 and full
      // blocks of 1,048,576, the second read brings 2,097,152 bytes and the loop ends. ScanBytes
      // then refuses them as too large, so the cut-off part is not judged as the whole file.
      if (limit > 0 && static_cast<int64_t>(bytes.size()) > limit) break;
    }
    v = engine_->ScanBytes(bytes.data(), bytes.size(), rec.path, &cancel);
  }
  if (Error e = r.Close()) return e;
  // Turns the engine's "cancelled" verdict into an error, so that it is not stored as a "not
  // scanned" result.
  if (cancel.Cancelled()) return CancelledError();
  return v;
}

Result<jobs::PendingWrite> ScanAction::Prepare(const Record& rec, Store& store, int32_t id) {
  // An empty PendingWrite means there is nothing to do for this record.
  if (!FileLike(rec.typ)) return jobs::PendingWrite();
  if (auto it = findScan(rec.metadata); it != rec.metadata.end() && stillValid(*it, *engine_))
    return jobs::PendingWrite();
  // A virtual file whose contents have not been materialised is skipped, not scanned.
  if (rec.typ == v1::RECORD_TYPE_VIRTUAL_FILE) {
    MaterialisablePtr c = store.Contents(id);
    if (!c || !c->Materialised()) return jobs::PendingWrite();
  }
  Result<Verdict> v = scan(rec, store, id);
  if (!v) return v.err;

  const std::string ns(SorrelbyNamespace);
  Forest children{Meta(ns, "virus_outcome", OutcomeText(v.value.outcome))};
  if (v.value.outcome == Outcome::Infected)
    children.push_back(Meta(ns, "virus_signature", v.value.signature));
  if (v.value.outcome == Outcome::NotScanned)
    children.push_back(Meta(ns, "virus_reason", v.value.reason));
  children.push_back(Meta(ns, "engine_version", engine_->EngineVersion()));
  children.push_back(Meta(ns, "database_version", engine_->DatabaseVersion()));
  children.push_back(Meta(ns, "scanned_at", FormatFileTime(std::time(nullptr))));
  Meta tree(ns, "virus_scan", "", std::move(children));
  std::string outcome = OutcomeText(v.value.outcome);
  Outcome kind = v.value.outcome;

  // The tree and outcome are captured by value because they outlive this call. The action itself
  // is captured by pointer and must still exist when the write runs.
  return jobs::PendingWrite([this, id, tree = std::move(tree), outcome, kind](
                                Store& s, Reports& rep) -> Error {
    bool written = false;
    std::string replaced;
    // Checked again under the record lock: another scan may have written meanwhile.
    s.Mutate(id, [&](Record& r) {
      auto it = findScan(r.metadata);
      if (it != r.metadata.end()) {
        if (stillValid(*it, *engine_)) return;
        // Read before the erase, which destroys the old tree.
        replaced = childValue(*it, "virus_outcome");
        r.metadata.erase(it);
      }
      r.metadata.push_back(tree);
      written = true;
    });
    // Another scan's result was kept, so this one must not be counted.
    if (!written) return Error();
    rep.Inc("virus", outcome);
    // Goes to a separate tally instead of lowering rep. Replacing "not scanned" with "clean" adds
    // one "clean" to rep and one "not scanned" to removed_.
    if (!replaced.empty()) removed_.Inc("virus", replaced);
    if (kind == Outcome::Infected) ++infected_;
    if (kind == Outcome::NotScanned) ++notScanned_;
    return Error();
  });
}

}  // namespace sorrelby::virusscan
