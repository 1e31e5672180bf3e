/*
 * Keeps a workspace in memory: a table of records, an input and an output tree of ids over it, the
 * contents of virtual files and the report counters. recmu_ guards records and trees, repmu_ the
 * counters and vcmu_ the contents; where they nest, recmu_ comes first. Links may leave a child
 * list unsorted, and readTrees sorts such lists before a walk or listing. Removed records stay in
 * the table as unlinked until a background clean-up counts them out of the reports, and once both
 * trees are empty it cuts the table back to its three fixed records.
 */
#include "memstore/memstore.h"

#include <malloc.h>

#include <algorithm>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "common/utf8.h"
#include "memstore/list_cost.h"
#include "metadata/field_path.h"
#include "reports/metrics.h"
#include "reports/prepared.h"
#include "reports/query.h"
#include "reports/readable_size.h"
#include "store/decrement_reports.h"

namespace sorrelby {
namespace {

struct NameSyms {
  Sym ns = Intern(SorrelbyNamespace);
  Sym input = Intern("input_name");
  Sym output = Intern("output_name");
};

// A static inside a function is set up on first use and by one thread only, so it is ready even
// for the initialiser list of the first MemStore.
const NameSyms& nameSyms() {
  static const NameSyms s;
  return s;
}

Meta timeGroup() {
  Meta g("sorrelby_windows", "file_information_basic");
  for (const char* n : {"CreationTime", "LastAccessTime", "LastWriteTime", "ChangeTime"}) {
    g.children.emplace_back("sorrelby_windows", n);
  }
  return g;
}

Record rootRecord(const char* nameField, const char* value) {
  Record r;
  r.typ = v1::RECORD_TYPE_ROOT;
  r.metadata.emplace_back(SorrelbyNamespace, nameField, value);
  return r;
}

v1::FieldPath outputNamePath() {
  v1::FieldPath p;
  auto* e = p.add_entries();
  e->set_namespace_(std::string(SorrelbyNamespace));
  e->set_name("output_name");
  return p;
}

}  // namespace

// Used by the constructor and again by a full reset in clean(); both merge the vocabularies into
// it afterwards. Fields without a value only make their names known.
Record newSchema() {
  Record r;
  r.typ = v1::RECORD_TYPE_SCHEMA;
  r.metadata.emplace_back(SorrelbyNamespace, "input_name", "Schema");
  r.metadata.emplace_back(SorrelbyNamespace, "output_name");
  r.metadata.emplace_back(SorrelbyNamespace, "FileModifiedTime");
  r.metadata.push_back(timeGroup());
  return r;
}

std::string snippet(std::string_view name) {
  if (name.size() <= 64) return std::string(name);
  // 60 bytes and the four of "... " make 64, the longest name returned whole. When byte 60 falls
  // inside a character, the cut moves back to its first byte and the whole character is dropped.
  size_t cut = 60;
  // Never end inside a UTF-8 sequence: the wire only carries valid UTF-8 texts.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(name.substr(0, cut)) + "... ";
}

MemStore::MemStore() : MemStore(Options{}) {}

MemStore::MemStore(Options opts)
    : opts_(std::move(opts)),
      records_(nameSyms().ns, nameSyms().input),
      lTree_(INPUT_GRAPH, [this](int32_t id) { return keyOf(INPUT_DISPLAY, id); }, true),
      rTree_(OUTPUT_GRAPH, [this](int32_t id) { return keyOf(OUTPUT_DISPLAY, id); }, false) {
  // The order gives these records their ids: 0 for the schema, 1 for the input root and 2 for the
  // output root. Walks over all records therefore start at 3, and a reset truncates the table to
  // 3.
  records_.Append(newSchema());
  records_.Append(rootRecord("input_name", "Input - add content to get started"));
  records_.Append(rootRecord("output_name", "Output"));
  if (!opts_.contributions) opts_.contributions = DecrementReports;
  if (opts_.vocabularies) mergeVocabularies(opts_.vocabularies());
}

// Takes no lock itself: the constructor has the store to itself, and clean() calls it with recmu_
// held. The flag of each pair picks the output root or the schema record as the one to extend.
void MemStore::mergeVocabularies(const std::vector<std::pair<bool, Forest>>& vocab) {
  for (const auto& [topLevel, trees] : vocab) {
    const int32_t id = topLevel ? OUTPUT_GRAPH : SCHEMA;
    Record r = records_.Get(id);
    Add(r.metadata, trees);
    records_.Replace(id, r);
  }
}

// Clean-up threads work on this object, so they must be joined before its members go.
MemStore::~MemStore() { WaitVacuum(); }

std::unique_ptr<MemStore> NewMemStore(MemStore::Options opts) {
  return std::make_unique<MemStore>(std::move(opts));
}

// ---- helpers, called with recmu held ----

std::string_view MemStore::nameOf(DisplayMode mode, int32_t id, std::string& room) const {
  // An output name falls back to the input name and then to the path, an input name to the path,
  // and PATH_DISPLAY goes straight to the path. The view may point into `room`, so it must be used
  // or copied before `room` is used again.
  if (!valid(id)) return {};
  const NameSyms& s = nameSyms();
  if (mode == OUTPUT_DISPLAY) {
    if (auto v = records_.FirstValue(id, s.ns, s.output)) return *v;
  }
  if (mode == OUTPUT_DISPLAY || mode == INPUT_DISPLAY) {
    if (auto v = records_.FirstValue(id, s.ns, s.input)) return *v;
  }
  return records_.Path(id, room);
}

std::string_view MemStore::keyOf(DisplayMode mode, int32_t id) const {
  // A record without "input_name" keeps its path whole, so no room is needed here.
  std::string unused;
  return nameOf(mode, id, unused);
}

bool MemStore::inSomeTree(int32_t id) const {
  // Parent 0 can mean "not linked" because 0 is the schema record, which is never given children.
  return lTree_.Parent(id) != 0 || rTree_.Parent(id) != 0;
}

MemStore::Names MemStore::namesOf(int32_t id) const {
  if (!inSomeTree(id)) return {};
  std::string room;
  Names n;
  n.in = nameOf(INPUT_DISPLAY, id, room);
  n.out = nameOf(OUTPUT_DISPLAY, id, room);
  return n;
}

// Call it after the record is replaced, with the names taken by namesOf before. The trees sort by
// these names, so a changed one only marks the parent's list, and readTrees does the sorting
// later.
void MemStore::renamed(int32_t id, const Names& before) {
  if (!inSomeTree(id)) return;
  Names after = namesOf(id);
  // The list keeps its order until the next link into it sorts it again.
  if (after.in != before.in) lTree_.MarkDisordered(lTree_.Parent(id));
  if (after.out != before.out) rTree_.MarkDisordered(rTree_.Parent(id));
}

Tree::Pred MemStore::isContainer() const {
  // Up and Down call this with recmu_ held, so it reads the table without locking.
  return [this](int32_t id) { return valid(id) && DirLike(records_.Typ(id)); };
}

Error MemStore::walkLocked(int32_t root, GraphType g, const WalkFunc& fn) const {
  // Each record is unpacked into the same Record, whose room is reused from one to the next.
  Record rec;
  return walkIdsLocked(root, g, [&](int32_t id, int depth) {
    records_.Read(id, rec);
    return fn(rec, id, depth);
  });
}

// Visits ids in one of three ways. Without a graph, each record from id 3 on comes in id order at
// depth 0, linked or not. Removed records come at depth 1. A tree is walked depth first, parents
// before children, from `root` or, when that is negative, from the tree's own root.
Error MemStore::walkIdsLocked(int32_t root, GraphType g, const IdVisitor& visit) const {
  if (g == v1::GRAPH_TYPE_UNSPECIFIED) {
    for (size_t id = 3; id < records_.Size(); ++id) {
      if (Error err = visit(static_cast<int32_t>(id), 0)) return err;
    }
    return Error();
  }
  if (g == v1::GRAPH_TYPE_UNLINKED) {
    for (const auto& [id, parent] : lTree_.Unlinked()) {
      if (!valid(id)) continue;
      if (Error err = visit(id, 1)) return err;
    }
    return Error();
  }
  const Tree& t = g == v1::GRAPH_TYPE_OUTPUT ? rTree_ : lTree_;
  if (root < 0) root = t.Root();
  if (!valid(root)) return Error();
  // A SkipDir for the start itself is not absorbed as it is further down: it ends the walk and
  // goes back to the caller.
  if (Error err = visit(root, 0)) return err;
  std::vector<std::pair<int32_t, size_t>> stack;
  stack.emplace_back(root, 0);
  while (!stack.empty()) {
    // These are references into the stack, which emplace_back may move, so `next` is advanced
    // before the push and neither is used after it.
    auto& [id, next] = stack.back();
    const Tree::Children& kids = t.ChildrenOf(id);
    if (next >= kids.size()) {
      stack.pop_back();
      continue;
    }
    int32_t c = kids[next++];
    if (!valid(c)) continue;
    // The stack holds the ancestors of c, so its size is the depth: with just the root on it, the
    // root's children get 1.
    Error err = visit(c, static_cast<int>(stack.size()));
    // Left off the stack, the record's children are never reached, and the walk goes on with its
    // next sibling.
    if (err.IsSkipDir()) continue;
    if (err) return err;
    stack.emplace_back(c, 0);
  }
  return Error();
}

void MemStore::updateFieldLocked(int32_t id, const v1::FieldPath* path, bool overwrite,
                                 const v1::Field& field) {
  // The names are taken before the change, or renamed() could not tell whether the record has to
  // be sorted anew.
  Names before = namesOf(id);
  Record r = records_.Get(id);
  sorrelby::UpdateField(r.metadata, path, overwrite, MetaFromField(field));
  records_.Replace(id, r);
  renamed(id, before);
}

// Runs f with both trees sorted. When they already are, a shared lock is enough and readers run
// side by side; otherwise the exclusive lock is taken to sort first. The trees may change between
// the two locks, which does no harm, as both are settled again under the second. f must only read,
// and must not take recmu_ again.
template <class F>
auto MemStore::readTrees(F&& f) {
  {
    std::shared_lock lk(recmu_);
    if (lTree_.Settled() && rTree_.Settled()) return f();
  }
  std::unique_lock lk(recmu_);
  lTree_.Settle();
  rTree_.Settle();
  return f();
}

// ---- the Store operations ----

void MemStore::AdoptChildren(int32_t oldId, int32_t newId, GraphType g) {
  std::unique_lock lk(recmu_);
  if (!valid(oldId) || !valid(newId) || oldId == SCHEMA || newId == SCHEMA) return;
  treeOf(g).Adopt(oldId, newId);
}

void MemStore::AttachChild(int32_t parent, int32_t child, GraphType g) {
  std::unique_lock lk(recmu_);
  Tree& t = treeOf(g);
  // A negative parent stands for the root of the graph, here as in PutChild and LinkRecords.
  if (parent < 0) parent = t.Root();
  // The schema record and the roots never hang below anything.
  if (!valid(parent) || parent == SCHEMA || !valid(child) || child <= OUTPUT_GRAPH) return;
  t.Link(parent, child);
}

MaterialisablePtr MemStore::Contents(int32_t id) {
  std::lock_guard lk(vcmu_);
  auto it = virtualContents_.find(id);
  return it == virtualContents_.end() ? nullptr : it->second;
}

void MemStore::PutContents(int32_t id, MaterialisablePtr m) {
  {
    std::shared_lock lk(recmu_);
    if (!valid(id)) return;
  }
  MaterialisablePtr old;
  {
    std::lock_guard lk(vcmu_);
    auto& slot = virtualContents_[id];
    // The earlier contents are moved out, not overwritten, so that freeing them does not hold up
    // others waiting for vcmu_.
    old = std::move(slot);
    slot = std::move(m);
  }
  // `old` is released here, outside the lock.
}

void MemStore::Increment(const sorrelby::Reports& rep) {
  std::unique_lock lk(repmu_);
  for (const auto& [key, values] : rep.data()) {
    for (const auto& [value, n] : values) reports_.Inc(key, value, n);
  }
}

void MemStore::Decrement(const sorrelby::Reports& rep) {
  std::unique_lock lk(repmu_);
  for (const auto& [key, values] : rep.data()) {
    for (const auto& [value, n] : values) reports_.Dec(key, value, n);
  }
}

sorrelby::Reports MemStore::Counters() {
  std::shared_lock lk(repmu_);
  return reports_;
}

void MemStore::Up(GraphType g, int32_t id) {
  if (g != v1::GRAPH_TYPE_INPUT && g != v1::GRAPH_TYPE_OUTPUT) return;
  std::unique_lock lk(recmu_);
  if (!valid(id) || id <= OUTPUT_GRAPH) return;
  treeOf(g).Up(id, isContainer());
}

void MemStore::Down(GraphType g, int32_t id) {
  if (g != v1::GRAPH_TYPE_INPUT && g != v1::GRAPH_TYPE_OUTPUT) return;
  std::unique_lock lk(recmu_);
  if (!valid(id) || id <= OUTPUT_GRAPH) return;
  treeOf(g).Down(id, isContainer());
}

bool MemStore::Empty(GraphType g) {
  if (g != v1::GRAPH_TYPE_INPUT && g != v1::GRAPH_TYPE_OUTPUT) return true;
  std::shared_lock lk(recmu_);
  return treeOf(g).Empty();
}

v1::CountFeaturesResponse MemStore::FeatureReport(int32_t root, GraphType g,
                                                  const v1::FieldPath& path) {
  sorrelby::Reports::Values counts;
  const PathMatcher matcher = CompilePath(path);
  WalkRead(root, g, [&](const Record& rec, int32_t, int) {
    // A record with several values for the path counts once for each, so the counts can add up to
    // more than the number of records.
    for (std::string& v : GetValues(rec.metadata, matcher)) ++counts[std::move(v)];
    return Error();
  });
  v1::CountFeaturesResponse out;
  for (auto& [value, n] : OrderedFeatures(std::move(counts), FeatureOrder::ByCount)) {
    auto* f = out.add_features();
    f->set_value(std::move(value));
    f->set_count(n);
  }
  return out;
}

GraphType MemStore::FindGraph(int32_t id) {
  std::shared_lock lk(recmu_);
  if (!valid(id)) return v1::GRAPH_TYPE_UNSPECIFIED;
  // The output tree is asked first, so a record linked in both trees is reported as output.
  if (rTree_.Parent(id) != 0) return v1::GRAPH_TYPE_OUTPUT;
  if (lTree_.Parent(id) != 0) return v1::GRAPH_TYPE_INPUT;
  if (lTree_.Unlinked().count(id)) return v1::GRAPH_TYPE_UNLINKED;
  return v1::GRAPH_TYPE_UNSPECIFIED;
}

Record MemStore::Get(int32_t id) {
  std::shared_lock lk(recmu_);
  if (!valid(id)) return Record();
  return records_.Get(id);
}

int32_t MemStore::Length(GraphType g, int32_t id) {
  std::shared_lock lk(recmu_);
  if (!valid(id)) return 0;
  const Tree& t = treeOf(g);
  if (id <= OUTPUT_GRAPH) return t.Count();
  int32_t n = t.RecursiveCount(id);
  // The record itself is counted only when something is below it: a recursive count of 3 gives 4,
  // and a count of 0 stays 0.
  return n == 0 ? 0 : n + 1;
}

void MemStore::LinkRecords(GraphType target, GraphType origin, int32_t parent,
                           const std::vector<int32_t>& ids) {
  // Vacuum is put off until the lock is released. It may clean up on this very thread when no new
  // one can be started, and clean() takes recmu_ itself.
  bool vacuum = false;
  {
    std::unique_lock lk(recmu_);
    // The schema record and the roots never move; ids outside the table are dropped.
    std::vector<int32_t> sel;
    sel.reserve(ids.size());
    for (int32_t id : ids)
      if (valid(id) && id > OUTPUT_GRAPH) sel.push_back(id);
    if (target == v1::GRAPH_TYPE_UNLINKED) {
      treeOf(origin).UnlinkList(sel, false);
      vacuum = true;
    } else {
      Tree& to = treeOf(target);
      if (parent < 0) parent = to.Root();
      if (!valid(parent) || parent == SCHEMA) return;
      if (origin == v1::GRAPH_TYPE_UNSPECIFIED) {
        to.LinkList(parent, sel);
      } else if (Tree& from = treeOf(origin); &from != &to) {
        to.Shift(from, parent, sel, origin == v1::GRAPH_TYPE_INPUT);
      } else if (origin == v1::GRAPH_TYPE_UNLINKED) {
        // Back from the removed records into the input tree.
        for (int32_t id : sel) to.Restore(id);
      }
      // Shifting a tree into itself would only hide the records: nothing to do.
    }
  }
  if (vacuum) Vacuum();
}

Listing MemStore::ListRecords(const v1::Scope* scope, int32_t page, bool display,
                             const std::vector<v1::FieldPath>& fields, const v1::ListOrder* order) {
  if (fields.size() > kMaxListFieldPaths) {
    return {Errorf("too many field paths: %zu asked, at most %zu per listing", fields.size(),
                   kMaxListFieldPaths),
            std::nullopt};
  }
  const GraphType g = scope && scope->has_graph() ? scope->graph() : v1::GRAPH_TYPE_INPUT;
  const DisplayMode mode =
      !display ? PATH_DISPLAY : (g == v1::GRAPH_TYPE_OUTPUT ? OUTPUT_DISPLAY : INPUT_DISPLAY);
  const std::string query = scope && scope->has_query() ? scope->query() : std::string();
  // The query and the paths are compiled before readTrees takes the lock, so that others do not
  // wait for it.
  QueryFunc q = ParseQuery(query);

  std::vector<PathMatcher> matchers;
  matchers.reserve(fields.size());
  for (const auto& path : fields) matchers.push_back(CompilePath(path));

  // Sort fields run from -1 to the last column: with two field paths, -1, 0 and 1 pass and 2 is
  // refused.
  if (order && (order->field() < -1 || order->field() >= static_cast<int32_t>(fields.size()))) {
    return {Errorf("no column %d to sort by", order->field()), std::nullopt};
  }
  return readTrees([&] { return listLocked(scope, page, g, mode, query, q, matchers, order); });
}


Error MemStore::ListRecordsWire(const v1::Scope* scope, int32_t page, bool display,
                                const std::vector<v1::FieldPath>& fields, std::string& out,
                                const v1::ListOrder* order) {
  const GraphType g = scope && scope->has_graph() ? scope->graph() : v1::GRAPH_TYPE_INPUT;
  const bool query = scope && scope->has_query() && !scope->query().empty();
  // Only a whole tree without field paths or a query is written straight as bytes; anything else
  // goes through the general version in Store.
  if (page > 0 || !fields.empty() || query || g == v1::GRAPH_TYPE_UNLINKED) {
    return Store::ListRecordsWire(scope, page, display, fields, out, order);
  }
  const DisplayMode mode =
      !display ? PATH_DISPLAY : (g == v1::GRAPH_TYPE_OUTPUT ? OUTPUT_DISPLAY : INPUT_DISPLAY);
  return readTrees([&] {
    const Tree& t = g == v1::GRAPH_TYPE_OUTPUT ? rTree_ : lTree_;
    int32_t start = t.Root();
    if (scope && scope->ids_size() == 1) start = scope->ids(0);
    out.clear();
    // `out` stays empty here, and empty bytes parse as a message without any fields set.
    if (!valid(start)) return Error();
    return listWireLocked(start, t, mode, out);
  });
}

Error MemStore::listTooLarge() const {
  return Error("listing too large: the reply would take more than " +
               ReadableSize(static_cast<int64_t>(opts_.maxListReplyBytes)) +
               "; ask for fewer field paths, or list by pages (" +
               std::to_string(Tree::PAGESZ) + " records a page) or with a query");
}

Listing MemStore::listLocked(const v1::Scope* scope, int32_t page, GraphType g, DisplayMode mode,
                             const std::string& query, const QueryFunc& q,
                             const std::vector<PathMatcher>& matchers,
                             const v1::ListOrder* order) const {
  const Tree& t = g == v1::GRAPH_TYPE_OUTPUT ? rTree_ : lTree_;
  int32_t start = t.Root();
  // Only a single id moves the start; with none or several the listing begins at the root.
  if (scope && scope->ids_size() == 1) start = scope->ids(0);
  if (!valid(start)) return {};

  size_t cost = 0;
  // Records are unpacked only for what needs their metadata (field paths, a query).
  Record r;
  std::string room;
  // Names and field values may hold bytes from disk that are not UTF-8; the wire may not.
  auto fill = [&](v1::ListRecordsResponse* node, int32_t id) {
    node->set_id(id);
    node->set_typ(records_.Typ(id));
    node->set_name(WireText(nameOf(mode, id, room)));
    if (records_.Deleted(id)) node->set_deleted(true);
    cost += kListNodeCost + ListTextCost(node->name());
    if (!matchers.empty()) records_.Read(id, r);
    for (const auto& path : matchers) {
      // The field is added even when the record lacks it, so that the fields of a node keep the
      // positions of the paths asked for.
      auto* f = node->add_fields();
      if (const Meta* m = GetField(r.metadata, path)) *f = FieldOf(*m);
      cost += kListFieldCost + ListTextCost(f->namespace_()) + ListTextCost(f->name()) +
              ListTextCost(f->value());
    }
    // Checked after each node, so a listing that is too large stops at the first node past the
    // bound instead of being built to the end.
    return cost <= opts_.maxListReplyBytes;
  };
  auto tooLarge = [&] { return Listing{listTooLarge(), std::nullopt}; };

  v1::ListRecordsResponse out;
  if (page <= 0) {
    if (g == v1::GRAPH_TYPE_UNLINKED) return {};
    std::unordered_map<int32_t, Tree::Children> hier;
    const bool filtered = !query.empty();
    if (filtered) {
      std::vector<int32_t> hits;
      const GraphType tg = g == v1::GRAPH_TYPE_OUTPUT ? g : v1::GRAPH_TYPE_INPUT;
      walkLocked(start, tg, [&](const Record& rec, int32_t id, int) {
        if (q(&rec)) hits.push_back(id);
        return Error();
      });
      // With a query, the child lists come from the hits and not from the tree; childrenOf gives
      // an empty list for ids that have none there.
      hier = t.Hierarchy(hits);
    }
    auto childrenOf = [&](int32_t id) -> const Tree::Children& {
      static const Tree::Children none;
      if (!filtered) return t.ChildrenOf(id);
      auto it = hier.find(id);
      return it == hier.end() ? none : it->second;
    };
    if (!fill(&out, start)) return tooLarge();
    std::vector<std::pair<v1::ListRecordsResponse*, int32_t>> todo = {{&out, start}};
    while (!todo.empty()) {
      // Copied out before pop_back, as a reference into the vector would dangle. The stored
      // message pointers stay good while siblings are added, since protobuf keeps repeated
      // messages on the heap one by one. Nodes are expanded last child first, but each list keeps
      // its order.
      auto [node, id] = todo.back();
      todo.pop_back();
      const Tree::Children& kids = childrenOf(id);
      node->mutable_children()->Reserve(static_cast<int>(kids.size()));
      for (int32_t c : kids) {
        if (!valid(c)) continue;
        auto* child = node->add_children();
        if (!fill(child, c)) return tooLarge();
        todo.emplace_back(child, c);
      }
    }
    if (filtered) {
      if (out.name() == "Input") out.set_name(snippet("Input - Query: " + query));
      if (out.name() == "Output") out.set_name(snippet("Output - Query: " + query));
    }
    return {Error(), std::move(out)};
  }

  std::vector<v1::RecordType> kinds;
  if (scope) {
    for (int k : scope->typs()) kinds.push_back(static_cast<v1::RecordType>(k));
  }
  auto w = [&](int32_t id) {
    if (!valid(id)) return false;
    const v1::RecordType typ = records_.Typ(id);
    // Roots pass without being tested against the query or the kinds.
    if (typ == v1::RECORD_TYPE_ROOT) return true;
    // The empty query takes every record: no need to unpack it.
    if (!query.empty()) {
      records_.Read(id, r);
      if (!q(&r)) return false;
    }
    return kinds.empty() || std::find(kinds.begin(), kinds.end(), typ) != kinds.end();
  };
  auto ids = g == v1::GRAPH_TYPE_UNLINKED ? t.UnlinkedPage(page, w)
             : order                       ? sortedPage(t, page, w, mode, matchers, *order)
                                           : t.Page(page, w);
  if (!ids) return {};
  // A page is flat: its records all hang directly below the root's node, however deep they sit in
  // the tree.
  if (!fill(&out, t.Root())) return tooLarge();
  out.mutable_children()->Reserve(static_cast<int>(ids->size()));
  for (int32_t id : *ids) {
    if (!fill(out.add_children(), id)) return tooLarge();
  }
  return {Error(), std::move(out)};
}

std::string MemStore::Name(GraphType g, int32_t id) {
  std::shared_lock lk(recmu_);
  std::string room;
  return std::string(
      nameOf(g == v1::GRAPH_TYPE_OUTPUT ? OUTPUT_DISPLAY : INPUT_DISPLAY, id, room));
}

int32_t MemStore::Parent(GraphType g, int32_t id) {
  if (g != v1::GRAPH_TYPE_INPUT && g != v1::GRAPH_TYPE_OUTPUT) return 0;
  std::shared_lock lk(recmu_);
  if (!valid(id)) return 0;
  return treeOf(g).Parent(id);
}

void MemStore::Purge(GraphType g) {
  std::unique_lock lk(recmu_);
  treeOf(g).Purge();
}

int32_t MemStore::PutChild(int32_t parent, const Record& rec, GraphType g) {
  std::unique_lock lk(recmu_);
  Tree& t = treeOf(g);
  if (parent < 0) parent = t.Root();
  // Refused before the append, so a bad parent leaves no stray record in the table. Callers see -1
  // instead of an id.
  if (!valid(parent) || parent == SCHEMA) return -1;
  // The record goes in first: the comparison that places it reads its name.
  const int32_t id = records_.Append(rec);
  t.Link(parent, id);
  return id;
}

std::optional<v1::PreparedFeatureCountResponse> MemStore::Report(v1::ReportType t) {
  std::unique_lock lk(repmu_);
  return sorrelby::Report(reports_, t);
}

v1::PreparedFeatureAvailableResponse MemStore::Reports() {
  // The totals are walked before the counters are locked: the two locks are never nested here.
  Metrics in, out;
  WalkRead(-1, v1::GRAPH_TYPE_INPUT, GetMetrics(in));
  WalkRead(-1, v1::GRAPH_TYPE_OUTPUT, GetMetrics(out));
  std::shared_lock lk(repmu_);
  return FeaturesAvailable(reports_, in, out);
}

void MemStore::Unlink(GraphType g, int32_t id, bool descend) {
  std::unique_lock lk(recmu_);
  if (!valid(id)) return;
  treeOf(g).Unlink(id, descend);
}

void MemStore::UpdateField(int32_t id, const v1::FieldPath* path, bool overwrite,
                           const v1::Field& field) {
  std::unique_lock lk(recmu_);
  if (!valid(id)) return;
  updateFieldLocked(id, path, overwrite, field);
  // A new output location also renames the output root: the value "results" makes it "Output -
  // results". Both updates happen under one lock, so no reader sees the one without the other.
  if (field.name() == "output_location") {
    v1::Field name;
    name.set_namespace_(std::string(SorrelbyNamespace));
    name.set_name("output_name");
    name.set_value("Output - " + field.value());
    static const v1::FieldPath namePath = outputNamePath();
    updateFieldLocked(OUTPUT_GRAPH, &namePath, true, name);
  }
}

bool MemStore::Mutate(int32_t id, const std::function<void(Record&)>& fn) {
  std::unique_lock lk(recmu_);
  if (!valid(id)) return false;
  Names before = namesOf(id);
  Record r = records_.Get(id);
  // fn changes a copy while recmu_ is held exclusively, so it must not call back into the store:
  // the lock is not recursive and the thread would wait for itself.
  fn(r);
  records_.Replace(id, r);
  renamed(id, before);
  return true;
}

int32_t MemStore::Size() {
  std::shared_lock lk(recmu_);
  return static_cast<int32_t>(records_.Size());
}

// The visitor runs under recmu_, so it must neither change the store nor call methods that take
// that lock. Walk is the one for such visitors.
Error MemStore::WalkRead(int32_t root, GraphType g, const WalkFunc& fn) {
  return readTrees([&] { return walkLocked(root, g, fn); });
}

Error MemStore::Walk(int32_t root, GraphType g, const WalkFunc& fn) {
  // The order is fixed up front; each record is copied under the lock and visited without it,
  // so the visitor may change the store. Records added meanwhile are not visited.
  std::vector<std::pair<int32_t, int>> order;
  readTrees([&] {
    if (g == v1::GRAPH_TYPE_UNSPECIFIED) {
      for (size_t id = 3; id < records_.Size(); ++id)
        order.emplace_back(static_cast<int32_t>(id), 0);
    } else if (g == v1::GRAPH_TYPE_UNLINKED) {
      for (const auto& [id, parent] : lTree_.Unlinked()) order.emplace_back(id, 1);
    } else {
      walkIdsLocked(root, g, [&order](int32_t id, int depth) {
        order.emplace_back(id, depth);
        return Error();
      });
    }
  });
  const bool isTree = g == v1::GRAPH_TYPE_INPUT || g == v1::GRAPH_TYPE_OUTPUT;
  for (size_t i = 0; i < order.size(); ++i) {
    const auto [id, depth] = order[i];
    Record rec;
    {
      std::shared_lock lk(recmu_);
      if (!valid(id)) continue;  // cut away by a reset meanwhile
      records_.Read(id, rec);
    }
    Error err = fn(rec, id, depth);
    if (!err) continue;
    // In this order the records below one are those that follow it with a greater depth. Skipping
    // a folder at depth 2 passes over entries up to the next one at depth 2 or less. As in
    // walkIdsLocked, a SkipDir for the start is returned.
    if (!isTree || i == 0 || !err.IsSkipDir()) return err;
    while (i + 1 < order.size() && order[i + 1].second > depth) ++i;
  }
  return Error();
}

// ---- whole workspace ----

std::unique_ptr<PackedRecords> MemStore::NewTable() {
  return std::make_unique<PackedRecords>(nameSyms().ns, nameSyms().input);
}

void MemStore::Inspect(const std::function<void(const View&)>& fn) {
  readTrees([&] {
    // Held together with recmu_, so that fn sees records, trees and contents of one moment. The
    // view refers to the store's own members and must not be kept after fn returns.
    std::lock_guard vl(vcmu_);
    fn(View{records_, lTree_, rTree_, unlinked_, virtualContents_});
  });
}

uint64_t MemStore::LastChange() {
  std::shared_lock lk(recmu_);
  return records_.LastChange();
}

uint64_t MemStore::Replace(Image img) {
  // Clean-ups under way would work on ids of the workspace that goes.
  WaitVacuum();
  std::unordered_map<int32_t, MaterialisablePtr> dropped;
  uint64_t mark;
  {
    std::unique_lock lk(recmu_);
    // The swap leaves the old table in `img`, to be freed once the lock is gone.
    records_.Swap(*img.records);
    // Read under the same lock as the swap, so no later edit can slip into the number returned.
    mark = records_.LastChange();
    lTree_.Load(img.in);
    rTree_.Load(img.out);
    unlinked_.swap(img.uncounted);
    // Edits kept for undo name records of the workspace that goes.
    ++generation_;
    {
      std::unique_lock rl(repmu_);
      reports_ = std::move(img.counters);
    }
    {
      std::lock_guard vl(vcmu_);
      dropped.swap(virtualContents_);
      virtualContents_.swap(img.contents);
    }
  }
  // The old workspace is freed here, outside the lock.
  dropped.clear();
  img.records.reset();
  ::malloc_trim(0);
  return mark;
}

// ---- clean-up ----

void MemStore::Vacuum() {
  std::lock_guard lk(tasksmu_);
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    // Threads that have finished are joined on the way, which does not wait for any clean-up and
    // keeps the list from growing with each removal.
    if (it->done->load()) {
      it->thread.join();
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
  // Shared by the thread and its list entry, so the flag lives as long as either needs it.
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread th([this, done] {
      vacuumTask();
      done->store(true);
    });
    tasks_.push_back(Task{std::move(th), done});
  } catch (const std::system_error&) {
    // No thread to be had: clean up on the caller's thread instead.
    vacuumTask();
  }
}

void MemStore::WaitVacuum() {
  for (;;) {
    std::list<Task> tasks;
    {
      std::lock_guard lk(tasksmu_);
      // The list is taken out so that the joins happen without tasksmu_. The loop runs again
      // because more tasks may have been added meanwhile. Callers must not hold recmu_, which the
      // clean-ups being waited for need.
      tasks.swap(tasks_);
    }
    if (tasks.empty()) return;
    for (Task& t : tasks) t.thread.join();
  }
}

void MemStore::vacuumTask() {
  std::unique_lock w(wmu_);
  if (waiting_) return;
  waiting_ = true;
  // Held until clean() returns, so clean-ups run one after another.
  std::unique_lock run(running_);
  waiting_ = false;
  w.unlock();
  clean();
}

void MemStore::clean() {
  std::vector<int32_t> fresh;
  for (;;) {
    // A full reset rebuilds the schema record with the vocabularies' fields, which are read
    // from their files before the lock is taken.
    bool resetDue;
    {
      std::shared_lock lk(recmu_);
      resetDue = lTree_.Empty() && rTree_.Empty();
    }
    std::vector<std::pair<bool, Forest>> vocab;
    if (resetDue && opts_.vocabularies) vocab = opts_.vocabularies();
    std::unordered_map<int32_t, MaterialisablePtr> dropped;
    {
      std::unique_lock lk(recmu_);
      const bool reset = lTree_.Empty() && rTree_.Empty();
      if (reset && !resetDue) continue;  // emptied meanwhile: read the vocabularies first
      if (!reset) {
        for (const auto& [id, parent] : lTree_.Unlinked()) {
          // unlinked_ remembers the records already counted out. The insert succeeds only for new
          // ones, so a record removed once is not taken off the reports again by the next
          // clean-up.
          if (valid(id) && unlinked_.insert(id).second) fresh.push_back(id);
        }
        break;
      }
      lTree_.Purge();
      rTree_.Purge();
      // Its ids would name records that are about to go.
      lTree_.ClearUnlinked();
      {
        std::unique_lock rl(repmu_);
        reports_.clear();
      }
      {
        std::lock_guard vl(vcmu_);
        dropped.swap(virtualContents_);
      }
      std::set<int32_t>().swap(unlinked_);
      // Ids are handed out afresh after a reset. The new number makes ApplyGraphChange refuse
      // changes that were recorded for the old ones.
      ++generation_;
      records_.Replace(SCHEMA, newSchema());
      // Keeps the schema and the two roots, ids 0 to 2. The schema record is replaced first, so
      // the vocabularies are merged into a plain one.
      records_.Truncate(3);
      mergeVocabularies(vocab);
    }
    // `dropped` is released here, after the lock. The freed records are scattered over the
    // heaps of the threads that built them; hand the free pages back to the system, or a
    // workspace that is filled and emptied again keeps its largest size for good.
    dropped.clear();
    ::malloc_trim(0);
    return;
  }
  if (fresh.empty() || !opts_.contributions) return;
  sorrelby::Reports delta;
  // The callback is given the store itself, so it runs with no lock held; the sum is then taken
  // off the counters in one step.
  for (int32_t id : fresh) opts_.contributions(*this, id, delta);
  Decrement(delta);
}

// ---- history ----

uint64_t MemStore::Generation() {
  std::shared_lock lk(recmu_);
  return generation_;
}

namespace {

// Order counts: the same fields in another order are taken as different. A field that is present
// but empty also differs from one that is absent, because of hasField.
bool sameMeta(const Forest& a, const Forest& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const Meta &x = a[i], &y = b[i];
    if (!x.SameKey(y) || x.hasField != y.hasField || x.value != y.value ||
        !sameMeta(x.children, y.children))
      return false;
  }
  return true;
}

bool sameRecord(const Record& a, const Record& b) {
  return a.typ == b.typ && a.path == b.path && a.size == b.size && sameMeta(a.metadata, b.metadata);
}

}  // namespace

GraphMark MemStore::MarkGraphs() {
  std::shared_lock lk(recmu_);
  return GraphMark{generation_, lTree_.Mark(), rTree_.Mark()};
}

GraphChange MemStore::GraphChangedSince(const GraphMark& mark) {
  std::shared_lock lk(recmu_);
  GraphChange change;
  change.generation = generation_;
  // Marks from another generation name other records, so the answer carries only the current
  // generation and no moves.
  if (mark.generation != generation_) return change;
  change.input = lTree_.ChangedSince(mark.input);
  change.output = rTree_.ChangedSince(mark.output);
  return change;
}

// Undoes a recorded change when `back` is true and redoes it otherwise. Everything is checked
// before the first edit, so a false result leaves records and trees as they were.
bool MemStore::ApplyGraphChange(const GraphChange& change, bool back) {
  // A removal's clean-up must have counted its records out before they can come back.
  WaitVacuum();
  std::vector<int32_t> returned;
  bool leaving = false;
  {
    std::unique_lock lk(recmu_);
    if (change.generation != generation_) return false;
    if (!lTree_.Fits(change.input, back) || !rTree_.Fits(change.output, back)) return false;
    for (const RecordChange& r : change.records) {
      // Each record must still look as the change left it: like `after` when undoing, like
      // `before` when redoing. Any edit made since then refuses the whole change.
      if (!valid(r.id) || !sameRecord(records_.Get(r.id), back ? r.after : r.before)) return false;
    }
    lTree_.Apply(change.input, back);
    rTree_.Apply(change.output, back);
    for (const RecordChange& r : change.records) {
      // The trees are already in their new shape here, so renamed() marks the list the record now
      // sits in.
      Names before = namesOf(r.id);
      records_.Replace(r.id, back ? r.before : r.after);
      renamed(r.id, before);
    }
    for (const Tree::Moved& m : change.input) {
      const Tree::Place& to = back ? m.before : m.after;
      if (to.parent == 0) {
        // The record goes back among the removed ones, so a clean-up has to count it out again.
        leaving |= to.unlinked.has_value();
      } else if (!lTree_.Unlinked().count(m.id) && unlinked_.erase(m.id)) {
        // Only records a clean-up had counted out get here. Undo the removal of such a file, and
        // it has a parent again, is no longer unlinked and is erased from unlinked_, so its counts
        // are added back below.
        returned.push_back(m.id);
      }
    }
  }
  if (!returned.empty() && opts_.contributions) {
    sorrelby::Reports delta;
    for (int32_t id : returned) opts_.contributions(*this, id, delta);
    Increment(delta);
  }
  // Started after recmu_ is released, for the same reason as in LinkRecords.
  if (leaving) Vacuum();
  return true;
}

}  // namespace sorrelby
