#pragma once
// The workspace as the rest of the server sees it. MemStore is the one implementation.
//
// Every operation is safe to call from any thread. Walk hands its visitor a snapshot of each
// record and holds no lock while the visitor runs, so visitors may call back into the store.
// WalkRead is the fast form for read-only visitors: it holds the record lock for reading and
// the visitor must not change the store.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "metadata/record.h"
#include "proto/record_kinds.h"
#include "reports/reports.h"
#include "sorrelby/v1/sorrelby.pb.h"
#include "store/materialisable.h"
#include "tree/tree.h"

namespace sorrelby {


// Bounds of one ListRecords request, so that one call cannot take gigabytes: the number of
// field paths, and the size the reply would have in memory (well below the 2 GiB that protobuf
// can encode at all).
inline constexpr size_t kMaxListFieldPaths = 1000;
inline constexpr size_t kMaxListReplyBytes = size_t{512} << 20;

// A ListRecords answer. Texts in `reply` are valid UTF-8 (names from disk need not be).
struct Listing {
  // The request asked for too much; the text says what and what to ask instead.
  Error err;
  // Nothing when there is nothing to show.
  std::optional<v1::ListRecordsResponse> reply;
};

// The links of both trees at one moment, and what changed since (see Tree::Mark), with the
// records a value was typed into. A change belongs to one filling of the workspace: once it
// was emptied, its ids name other records.
struct GraphMark {
  uint64_t generation = 0;
  Tree::Links input, output;
};
// A record edited by hand (a typed value), as it was and as the edit left it.
struct RecordChange {
  int32_t id = 0;
  Record before, after;
};
struct GraphChange {
  uint64_t generation = 0;
  Tree::Change input, output;
  std::vector<RecordChange> records;
  bool empty() const { return input.empty() && output.empty() && records.empty(); }
  size_t size() const { return input.size() + output.size() + records.size(); }
};

class Store {
 public:
  virtual ~Store() = default;

  virtual void AdoptChildren(int32_t oldId, int32_t newId, GraphType g) = 0;
  virtual void AttachChild(int32_t parent, int32_t child, GraphType g) = 0;
  virtual MaterialisablePtr Contents(int32_t id) = 0;
  virtual void Decrement(const Reports& rep) = 0;
  virtual void Down(GraphType g, int32_t id) = 0;
  virtual bool Empty(GraphType g) = 0;
  virtual v1::CountFeaturesResponse FeatureReport(int32_t root, GraphType g,
                                                  const v1::FieldPath& path) = 0;
  virtual GraphType FindGraph(int32_t id) = 0;
  // A copy of the record; an empty record for an id outside the table.
  virtual Record Get(int32_t id) = 0;
  virtual void Increment(const Reports& rep) = 0;
  virtual int32_t Length(GraphType g, int32_t id) = 0;
  virtual void LinkRecords(GraphType target, GraphType origin, int32_t parent,
                           const std::vector<int32_t>& ids) = 0;
  // `scope` may be null. Fails (`err`) instead of answering when the request would take more
  // than the bounds below. With `order` (field -1 or an index into `fields`, checked by the
  // caller) the pages of the input or output tree walk the records in that column's order;
  // whole trees and the unlinked pages ignore it.
  virtual Listing ListRecords(const v1::Scope* scope, int32_t page, bool display,
                              const std::vector<v1::FieldPath>& fields,
                              const v1::ListOrder* order = nullptr) = 0;
  // The same answer in its wire form: the bytes of the ListRecordsResponse (none when there is
  // nothing to show), or the error. This default serialises ListRecords' reply; a store may
  // write the bytes directly.
  virtual Error ListRecordsWire(const v1::Scope* scope, int32_t page, bool display,
                                const std::vector<v1::FieldPath>& fields, std::string& out,
                                const v1::ListOrder* order = nullptr) {
    Listing l = ListRecords(scope, page, display, fields, order);
    out.clear();
    if (l.err) return l.err;
    if (l.reply) l.reply->SerializeToString(&out);
    return Error();
  }
  virtual std::string Name(GraphType g, int32_t id) = 0;
  virtual int32_t Parent(GraphType g, int32_t id) = 0;
  virtual void Purge(GraphType g) = 0;
  // Adds a copy of `rec` below `parent`; its id, or -1 when `parent` cannot take it.
  virtual int32_t PutChild(int32_t parent, const Record& rec, GraphType g) = 0;
  virtual void PutContents(int32_t id, MaterialisablePtr m) = 0;
  virtual std::optional<v1::PreparedFeatureCountResponse> Report(v1::ReportType t) = 0;
  virtual v1::PreparedFeatureAvailableResponse Reports() = 0;
  virtual void Unlink(GraphType g, int32_t id, bool descend) = 0;
  virtual void Up(GraphType g, int32_t id) = 0;
  // `path` may be null (no path).
  virtual void UpdateField(int32_t id, const v1::FieldPath* path, bool overwrite,
                           const v1::Field& field) = 0;
  virtual void Vacuum() = 0;
  virtual Error Walk(int32_t root, GraphType g, const WalkFunc& fn) = 0;
  virtual Error WalkRead(int32_t root, GraphType g, const WalkFunc& fn) = 0;

  // Changes one record under the record lock for writing (jobs appending metadata, switching
  // a kind). `fn` must not call the store. False when the id is outside the table.
  virtual bool Mutate(int32_t id, const std::function<void(Record&)>& fn) = 0;
  // Number of records in the table.
  virtual int32_t Size() = 0;

  // History of hand edits: mark, edit, ask what changed; later put it back or make it again.
  // A store without history marks nothing and applies nothing.
  virtual GraphMark MarkGraphs() { return {}; }
  // Which filling of the workspace this is (see GraphMark).
  virtual uint64_t Generation() { return 0; }
  virtual GraphChange GraphChangedSince(const GraphMark&) { return {}; }
  // False, with nothing touched, when the change does not fit the trees as they are now.
  virtual bool ApplyGraphChange(const GraphChange&, bool /*back*/) { return false; }
};

}  // namespace sorrelby
