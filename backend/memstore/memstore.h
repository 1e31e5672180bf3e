#pragma once
// The whole workspace in memory: the record table, the input and output trees, the feature
// counters, the producers of virtual contents and the clean-up task.
//
// Locks: `recmu` (shared) guards the record table, both trees and `unlinked`; readers take it
// shared, every structural or metadata change takes it exclusive. `repmu` guards the counters,
// `vcmu` the producers; both are only ever taken alone or inside `recmu` (never the reverse).
// `wmu` with `running` admit clean-up tasks one at a time. No lock is held while a Walk
// visitor runs; WalkRead holds `recmu` shared for its whole walk.
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "memstore/packed_records.h"
#include "metadata/field_path.h"
#include "reports/query.h"
#include "store/store.h"
#include "tree/tree.h"

namespace sorrelby {

// The schema record as it is at start: the built-in file-information fields without values.
Record newSchema();

// A name longer than 64 bytes cut to its first 60 bytes (never inside a UTF-8 sequence)
// followed by "... ".
std::string snippet(std::string_view name);

class MemStore final : public Store {
 public:
  struct Options {
    // The fields of the active vocabularies, each with its top-level flag (true: the output
    // root, false: the schema record). Merged in at start, and again whenever a full reset
    // rebuilds the schema record. Called without locks.
    std::function<std::vector<std::pair<bool, Forest>>()> vocabularies;
    // Adds what one record contributes to the feature counters to `delta`, so that the
    // clean-up can take it off when the record has left the input tree. Called without locks.
    // DecrementReports when not given.
    std::function<void(Store&, int32_t id, sorrelby::Reports& delta)> contributions;
    // The most a ListRecords reply may take in memory.
    size_t maxListReplyBytes = kMaxListReplyBytes;
  };

  MemStore();
  explicit MemStore(Options opts);
  ~MemStore() override;
  MemStore(const MemStore&) = delete;
  MemStore& operator=(const MemStore&) = delete;

  void AdoptChildren(int32_t oldId, int32_t newId, GraphType g) override;
  void AttachChild(int32_t parent, int32_t child, GraphType g) override;
  MaterialisablePtr Contents(int32_t id) override;
  void Decrement(const sorrelby::Reports& rep) override;
  void Down(GraphType g, int32_t id) override;
  bool Empty(GraphType g) override;
  v1::CountFeaturesResponse FeatureReport(int32_t root, GraphType g,
                                          const v1::FieldPath& path) override;
  GraphType FindGraph(int32_t id) override;
  Record Get(int32_t id) override;
  void Increment(const sorrelby::Reports& rep) override;
  int32_t Length(GraphType g, int32_t id) override;
  void LinkRecords(GraphType target, GraphType origin, int32_t parent,
                   const std::vector<int32_t>& ids) override;
  Listing ListRecords(const v1::Scope* scope, int32_t page, bool display,
                      const std::vector<v1::FieldPath>& fields,
                      const v1::ListOrder* order = nullptr) override;
  // A whole tree without a query or field paths is written straight into wire bytes (no
  // message per record); any other listing as Store's default does.
  Error ListRecordsWire(const v1::Scope* scope, int32_t page, bool display,
                        const std::vector<v1::FieldPath>& fields, std::string& out,
                        const v1::ListOrder* order = nullptr) override;
  std::string Name(GraphType g, int32_t id) override;
  int32_t Parent(GraphType g, int32_t id) override;
  void Purge(GraphType g) override;
  int32_t PutChild(int32_t parent, const Record& rec, GraphType g) override;
  void PutContents(int32_t id, MaterialisablePtr m) override;
  std::optional<v1::PreparedFeatureCountResponse> Report(v1::ReportType t) override;
  v1::PreparedFeatureAvailableResponse Reports() override;
  void Unlink(GraphType g, int32_t id, bool descend) override;
  void Up(GraphType g, int32_t id) override;
  void UpdateField(int32_t id, const v1::FieldPath* path, bool overwrite,
                   const v1::Field& field) override;
  void Vacuum() override;
  Error Walk(int32_t root, GraphType g, const WalkFunc& fn) override;
  Error WalkRead(int32_t root, GraphType g, const WalkFunc& fn) override;
  bool Mutate(int32_t id, const std::function<void(Record&)>& fn) override;
  int32_t Size() override;
  GraphMark MarkGraphs() override;
  uint64_t Generation() override;
  GraphChange GraphChangedSince(const GraphMark& mark) override;
  // Records that come back into the input tree count in the feature counters again; records
  // that leave it are counted out by the clean-up, as after a removal. Edited records must
  // hold what the other side has, field for field.
  bool ApplyGraphChange(const GraphChange& change, bool back) override;

  // The whole state as it is at one moment, for writing the workspace to a file. Given to
  // Inspect's visitor under the record lock (shared) with the producers locked: the visitor
  // must not call the store. (The counters are not in it: they follow from the records.)
  struct View {
    const PackedRecords& records;
    const Tree& in;
    const Tree& out;
    // Unlinked records whose contributions have been taken off the counters.
    const std::set<int32_t>& uncounted;
    const std::unordered_map<int32_t, MaterialisablePtr>& contents;
  };
  // Runs `fn` over settled trees with nothing changing meanwhile.
  void Inspect(const std::function<void(const View&)>& fn);
  // The parts of a workspace read back from a file, to take the place of the current one.
  struct Image {
    std::unique_ptr<PackedRecords> records = NewTable();
    TreeImage in, out;
    std::set<int32_t> uncounted;
    sorrelby::Reports counters;
    std::unordered_map<int32_t, MaterialisablePtr> contents;
  };
  // An empty record table of the form this store keeps.
  static std::unique_ptr<PackedRecords> NewTable();
  // Replaces the whole workspace with `img` in one step. The caller has checked the image:
  // the three first records are the schema and the two roots, and the trees are trees over
  // ids of its table.
  // Returns the record table's change count right after (PackedRecords::LastChange).
  uint64_t Replace(Image img);
  // The record table's change count now.
  uint64_t LastChange();

  // Waits until every clean-up task started so far has ended.
  void WaitVacuum();
  // A copy of the feature counters.
  sorrelby::Reports Counters();

 private:
  struct Task {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  struct Names {
    std::string in, out;
  };

  // All of these expect `recmu` held by the caller.
  bool valid(int32_t id) const { return id >= 0 && static_cast<size_t>(id) < records_.Size(); }
  Tree& treeOf(GraphType g) { return g == v1::GRAPH_TYPE_OUTPUT ? rTree_ : lTree_; }
  // The name shown for a record; `room` holds it when it has to be put together (a path).
  std::string_view nameOf(DisplayMode mode, int32_t id, std::string& room) const;
  // The name the trees sort by: a record's name field, or its path kept whole when it has none.
  std::string_view keyOf(DisplayMode mode, int32_t id) const;
  Names namesOf(int32_t id) const;
  void renamed(int32_t id, const Names& before);
  bool inSomeTree(int32_t id) const;
  Tree::Pred isContainer() const;
  Error walkLocked(int32_t root, GraphType g, const WalkFunc& fn) const;
  // The same order of ids, without unpacking the records.
  using IdVisitor = std::function<Error(int32_t id, int depth)>;
  Error walkIdsLocked(int32_t root, GraphType g, const IdVisitor& visit) const;
  // Runs `f` over settled trees: under the shared lock when nothing waits to be merged,
  // otherwise under the exclusive lock after merging.
  template <class F>
  auto readTrees(F&& f);
  Listing listLocked(const v1::Scope* scope, int32_t page, GraphType g, DisplayMode mode,
                     const std::string& query, const QueryFunc& q,
                     const std::vector<PathMatcher>& matchers, const v1::ListOrder* order) const;
  // The ids of page `page` of the records `w` takes, in the order of one column (see
  // sorted_page.cpp); nothing past the last page.
  std::optional<std::vector<int32_t>> sortedPage(const Tree& t, int32_t page, const Tree::Pred& w,
                                                 DisplayMode mode,
                                                 const std::vector<PathMatcher>& matchers,
                                                 const v1::ListOrder& order) const;
  Error listTooLarge() const;
  // The wire bytes of the whole tree below `start` (see ListRecordsWire).
  Error listWireLocked(int32_t start, const Tree& t, DisplayMode mode, std::string& out) const;
  void updateFieldLocked(int32_t id, const v1::FieldPath* path, bool overwrite,
                         const v1::Field& field);

  void vacuumTask();
  void clean();
  // Merges the vocabularies' fields into the schema record and the output root.
  void mergeVocabularies(const std::vector<std::pair<bool, Forest>>& vocab);

  Options opts_;

  mutable std::shared_mutex recmu_;
  PackedRecords records_;
  Tree lTree_;
  Tree rTree_;
  std::set<int32_t> unlinked_;
  // Moves on each time the workspace is emptied (clean-up) or replaced (a file opened).
  uint64_t generation_ = 0;

  std::shared_mutex repmu_;
  sorrelby::Reports reports_;

  std::mutex vcmu_;
  std::unordered_map<int32_t, MaterialisablePtr> virtualContents_;

  std::mutex wmu_;
  bool waiting_ = false;
  std::mutex running_;

  std::mutex tasksmu_;
  std::list<Task> tasks_;
};

std::unique_ptr<MemStore> NewMemStore(MemStore::Options opts = {});

}  // namespace sorrelby
