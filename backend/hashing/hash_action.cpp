/*
 * Computes one kind of checksum for a file record and stores it in the record's metadata. Prepare
 * decides whether the record needs the checksum, streams the content through HashStream, and
 * returns a deferred write that adds the result. Hashers and their read buffers are kept in a pool
 * under a lock, so each running HashStream has a state to itself. The label both picks the hasher
 * and marks the stored result, which is how a later run knows the work is done.
 */
#include "hashing/hash_action.h"

#include <fcntl.h>

#include <ctime>

#include "actions/metadata_search.h"
#include "metadata/fileinfo.h"
#include "proto/record_kinds.h"
#include "store/read_closers.h"

namespace sorrelby::jobs {
namespace {

constexpr size_t kReadBlock = 1 << 20;

}  // namespace

HashAction::HashAction(std::string label, std::unique_ptr<Hasher> hasher)
    : label_(std::move(label)), proto_(std::move(hasher)) {}

// The same node that Prepare writes, without values; the two must be changed together.
Meta HashAction::Schema() {
  const std::string ns(SorrelbyNamespace);
  return Meta(ns, "checksum", "",
              {Meta(ns, "algorithm"), Meta(ns, "hash"), Meta(ns, "calculated_at")});
}

// Clones the prototype outside the lock, so other threads need not wait for a new buffer to be
// allocated. The pool grows to the largest number of states in use at once.
std::unique_ptr<HashAction::State> HashAction::takeState() {
  {
    std::lock_guard lock(mu_);
    if (!free_.empty()) {
      auto s = std::move(free_.back());
      free_.pop_back();
      return s;
    }
  }
  auto s = std::make_unique<State>();
  s->hasher = proto_->Clone();
  s->buf.resize(kReadBlock);
  return s;
}

// The hasher must have been finished first, since takeState hands it out again without a reset.
void HashAction::giveState(std::unique_ptr<State> s) {
  std::lock_guard lock(mu_);
  free_.push_back(std::move(s));
}

Result<std::string> HashAction::HashStream(ReadCloser& in) {
  auto state = takeState();
  // A negative descriptor means there is no file to advise the kernel about.
  if (int fd = in.Fd(); fd >= 0) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  for (;;) {
    Result<size_t> n = progress_ && progress_->Cancelled()
                           ? Result<size_t>(CancelledError())
                           : in.Read(state->buf.data(), state->buf.size());
    if (!n) {
      state->hasher->HexFinal();  // drop the partial state
      giveState(std::move(state));
      return n.err;
    }
    if (n.value == 0) break;
    state->hasher->Update(state->buf.data(), n.value);
    if (progress_) progress_->AddBytesDone(static_cast<int64_t>(n.value));
  }
  std::string hex = state->hasher->HexFinal();
  giveState(std::move(state));
  return hex;
}

// An empty PendingWrite means there is nothing to do. The slow reading happens here, and the
// record is changed only when the returned function runs.
Result<PendingWrite> HashAction::Prepare(const Record& rec, Store& store, int32_t id) {
  if (!FileLike(rec.typ)) return PendingWrite();
  if (HasNode(rec.metadata, SorrelbyNamespace, "algorithm", label_)) return PendingWrite();
  // A virtual file is hashed only if its contents are already materialised; this does not start
  // that work.
  if (rec.typ == v1::RECORD_TYPE_VIRTUAL_FILE) {
    MaterialisablePtr c = store.Contents(id);
    if (!c || !c->Materialised()) return PendingWrite();
  }
  // Read once from start to end: an archive entry is hashed straight from its archive.
  Result<ReadCloserPtr> in = OpenStream(store, id);
  if (!in) return in.err;
  Result<std::string> hex = HashStream(*in.value);
  // Closed before either result is looked at, so a failed read closes the stream too. The read
  // error is reported first.
  Error closeErr = in.value->Close();
  if (!hex) return hex.err;
  if (closeErr) return closeErr;

  std::string when = FormatFileTime(std::time(nullptr));
  // Everything is captured by value and `this` is not, so the write does not depend on the action
  // still existing.
  return PendingWrite([label = label_, hex = std::move(hex.value), when = std::move(when), id](
                          Store& s, Reports& rep) -> Error {
    const std::string ns(SorrelbyNamespace);
    bool written = false;
    // The check is repeated under the record lock: another job may have written it meanwhile.
    s.Mutate(id, [&](Record& r) {
      if (HasNode(r.metadata, ns, "algorithm", label)) return;
      r.metadata.push_back(Meta(ns, "checksum", "",
                                {Meta(ns, "algorithm", label), Meta(ns, "hash", hex),
                                 Meta(ns, "calculated_at", when)}));
      written = true;
    });
    // Counted only when this write added the node, so two jobs on one file do not make it look
    // like its own duplicate.
    if (written) rep.Inc("duplicates", hex);
    return Error();
  });
}

// Gives null for a label that NewHasher does not know. The label is stored as "algorithm", so
// changing its spelling would make files already done be hashed again.
std::unique_ptr<HashAction> hashActionFromLabel(std::string_view label) {
  auto h = NewHasher(label);
  if (!h) return nullptr;
  return std::make_unique<HashAction>(std::string(label), std::move(h));
}

std::unique_ptr<HashAction> hashAction(v1::JobType job) {
  switch (job) {
    case v1::JOB_TYPE_SHA256: return hashActionFromLabel("SHA256");
    case v1::JOB_TYPE_SHA512: return hashActionFromLabel("SHA512");
    case v1::JOB_TYPE_SHA1: return hashActionFromLabel("SHA1");
    case v1::JOB_TYPE_MD5: return hashActionFromLabel("MD5");
    case v1::JOB_TYPE_CRC: return hashActionFromLabel("CRC");
    case v1::JOB_TYPE_BLAKE256: return hashActionFromLabel("blake2b-256");
    case v1::JOB_TYPE_BLAKE512: return hashActionFromLabel("blake2b-512");
    case v1::JOB_TYPE_XX64: return hashActionFromLabel("XXH64");
    // Null tells the caller that the job is not one of these checksums.
    default: return nullptr;
  }
}

}  // namespace sorrelby::jobs
