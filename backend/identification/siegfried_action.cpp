/*
 * Identifies the format of a record's contents and attaches the result as a metadata tree, in two
 * stages. Prepare does the slow part: it filters out records with nothing to do, opens the
 * contents and runs the signature engine over them. It returns a closure that builds the tree,
 * appends it to the record through the store and adds to the report counts. The engine is shared
 * and const, and the closure owns copies of what it needs, so it does not depend on the action.
 * Schema and the closure build trees of the same shape and must change together.
 */
#include "identification/siegfried_action.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "actions/metadata_search.h"
#include "proto/record_kinds.h"
#include "store/read_closers.h"

namespace sorrelby::jobs {
namespace {

constexpr const char* kSiegfriedNs = "siegfried";

// Random access over an open stream's file; the stream keeps ownership of the descriptor.
class FdByteSource final : public identify::ByteSource {
 public:
  explicit FdByteSource(int fd) : fd_(fd) {
    // A failed fstat is reported as size -1, not as an empty file.
    struct stat st{};
    size_ = ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
  }
  int64_t Size() const override { return size_; }
  // Uses pread, which leaves the stream's own file position alone. Short reads are continued until
  // the span is full or the file ends, so the result can be smaller than the span: 4 bytes asked
  // at offset 8 of a 10-byte file return 2. An error gives -1 even if some bytes had already
  // arrived.
  int64_t ReadAt(int64_t offset, std::span<uint8_t> out) const override {
    if (offset < 0) return -1;
    size_t done = 0;
    while (done < out.size()) {
      ssize_t n = ::pread(fd_, out.data() + done, out.size() - done,
                          static_cast<off_t>(offset + static_cast<int64_t>(done)));
      if (n < 0) return -1;
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
  }

 private:
  int fd_;
  int64_t size_;
};

// Identifications of a stream that has no file behind it (generated contents): read it whole.
Result<std::vector<identify::Identification>> identifyStream(const identify::Engine& sf,
                                                             const std::string& name,
                                                             ReadCloser& in) {
  std::string bytes;
  char buf[1 << 16];
  for (;;) {
    Result<size_t> n = in.Read(buf, sizeof buf);
    if (!n) return n.err;
    if (n.value == 0) break;
    bytes.append(buf, n.value);
  }
  // The source is built on a view of the local buffer, so the buffer must not change or go away
  // before Identify returns.
  identify::MemoryByteSource src{std::string_view(bytes)};
  return sf.Identify(name, src);
}

}  // namespace

SiegfriedAction::SiegfriedAction(std::shared_ptr<const identify::Engine> engine)
    : Sf(std::move(engine)) {}

Result<std::unique_ptr<SiegfriedAction>> SiegfriedAction::Load() {
  identify::EngineResult r = identify::Engine::LoadBundled();
  if (!r) return Error("error loading format signatures: " + r.error);
  return std::make_unique<SiegfriedAction>(r.engine);
}

Meta SiegfriedAction::Schema() {
  const std::string ns(SorrelbyNamespace);
  Meta ident(kSiegfriedNs, "identification");
  const auto& names = Sf->FieldNames();
  // Starts at 1 because slot 0 is the identifier's own name, which Prepare uses as the namespace
  // of the other fields and does not write as a field.
  for (size_t i = 1; i < names.size(); ++i) {
    ident.children.push_back(Meta(identify::Engine::kIdentifierName, names[i]));
  }
  return Meta(ns, "format_identification", "",
              {Meta(kSiegfriedNs, "signature_details", kSignatureDetails),
               Meta(kSiegfriedNs, "version", kIdentifierVersion),
               Meta(kSiegfriedNs, "identifications", "", {ident})});
}

Result<PendingWrite> SiegfriedAction::Prepare(const Record& rec, Store& store, int32_t id) {
  if (!FileLike(rec.typ)) return PendingWrite();
  if (rec.typ == v1::RECORD_TYPE_VIRTUAL_FILE) {
    // A virtual file whose contents have not been produced yet gets no tree and no error, so a
    // later job can still identify it.
    MaterialisablePtr c = store.Contents(id);
    if (!c || !c->Materialised()) return PendingWrite();
  }
  // Looking before the contents are opened spares reading and matching them for a record that
  // already has a result.
  if (HasNode(rec.metadata, kSiegfriedNs, "identification")) return PendingWrite();

  Result<ReadCloserPtr> in = GetReadCloser(store, id);
  if (!in) return in.err;
  std::vector<identify::Identification> found;
  // With a descriptor the engine can read just the ranges it wants; without one the whole stream
  // has to go into memory. The descriptor still belongs to the stream, so Close must wait until
  // Identify is done.
  if (int fd = in.value->Fd(); fd >= 0) {
    FdByteSource src(fd);
    found = Sf->Identify(rec.path, src);
  } else {
    // An engine failure is not the job's failure: the record gets an empty list.
    Result<std::vector<identify::Identification>> r = identifyStream(*Sf, rec.path, *in.value);
    if (r) found = std::move(r.value);
  }
  (void)in.value->Close();

  const std::vector<std::string> names = Sf->FieldNames();
  return PendingWrite([found = std::move(found), names, id](Store& s, Reports& rep) -> Error {
    // Counts gather here first and reach the job's reports only if the tree is really added, so a
    // record that another job got to first is not counted twice.
    Reports delta;
    Meta idents(kSiegfriedNs, "identifications");
    std::map<std::string, std::vector<std::string>> idsByIdentifier;
    for (const auto& ident : found) {
      std::vector<std::string> values = ident.values();
      Meta node(kSiegfriedNs, "identification");
      // The conditional makes a temporary string, and binding it to a const reference keeps it
      // alive to the end of this loop pass.
      const std::string& identifier = values.empty() ? std::string() : values[0];
      // Values and names are matched by position, and the double bound stops at the shorter list.
      for (size_t k = 1; k < values.size() && k < names.size(); ++k) {
        node.children.push_back(Meta(identifier, names[k], values[k]));
        if (names[k] == "id" || names[k] == "mime" || names[k] == "class") {
          delta.Inc(names[k], values[k]);
        }
        if (names[k] == "id") idsByIdentifier[identifier].push_back(values[k]);
      }
      idents.children.push_back(std::move(node));
    }
    // Several ids count as ambiguous only when they come from the same identifier. Ids fmt/11 and
    // fmt/12 from one identifier add one to "fmt/11+fmt/12"; one id each from two identifiers adds
    // nothing.
    if (found.size() >= 2) {
      for (const auto& [identifier, ids] : idsByIdentifier) {
        if (ids.size() < 2) continue;
        std::string key;
        for (const auto& one : ids) key += (key.empty() ? "" : "+") + one;
        delta.Inc("multiple", key);
      }
    }
    const std::string ns(SorrelbyNamespace);
    Meta tree(ns, "format_identification", "",
              {Meta(kSiegfriedNs, "signature_details", kSignatureDetails),
               Meta(kSiegfriedNs, "version", kIdentifierVersion), std::move(idents)});
    bool written = false;
    // Checked again under the record lock: another job may have identified it meanwhile.
    s.Mutate(id, [&](Record& r) {
      if (HasNode(r.metadata, kSiegfriedNs, "identification")) return;
      r.metadata.push_back(std::move(tree));
      // Set only after the append, past the early return, so it tells the code below whether this
      // closure changed the record.
      written = true;
    });
    if (written) {
      for (const auto& [report, values] : delta.data()) {
        for (const auto& [value, n] : values) rep.Inc(report, value, n);
      }
    }
    return Error();
  });
}

}  // namespace sorrelby::jobs
