// Listings, updates, links, edits and clean-ups from several threads at once over one store.
// Meant to be run under ThreadSanitizer as well; the loops are bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "memstore/memstore.h"
#include "metadata/field_path.h"
#include "store/graph_edits.h"
#include "store/graph_edits_detail.h"

namespace sorrelby {
namespace {

constexpr auto IN = v1::GRAPH_TYPE_INPUT;
constexpr auto OUT = v1::GRAPH_TYPE_OUTPUT;
constexpr auto UNL = v1::GRAPH_TYPE_UNLINKED;

Record rec(const std::string& name, RecordType typ) {
  Record r;
  r.typ = typ;
  r.path = "/s/" + name;
  r.size = static_cast<int64_t>(name.size());
  r.metadata.emplace_back(SorrelbyNamespace, "input_name", name);
  return r;
}

// Every child hangs under the record visited just above it, and no id shows up twice.
void expectConsistent(MemStore& s, GraphType g) {
  // stack[d] holds the id visited last at depth d, so while a record at depth d is visited, its
  // parent has to be stack[d - 1].
  std::vector<int32_t> stack;
  std::set<int32_t> seen;
  s.Walk(-1, g, [&](const Record&, int32_t id, int depth) {
    EXPECT_TRUE(seen.insert(id).second) << "id " << id << " twice";
    // Cutting back to the current depth drops the branch just finished: after visits at depths 0,
    // 1 and 2, a visit at depth 1 keeps only the root's entry to compare with.
    stack.resize(depth);
    if (depth > 0) {
      EXPECT_EQ(s.Parent(g, id), stack[depth - 1]) << "id " << id;
    }
    stack.push_back(id);
    return Error();
  });
  // The walk also visits the root, at depth 0, so Length has to count it too. A record still
  // counted but no longer reachable, or the reverse, shows here.
  EXPECT_EQ(s.Length(g, g == OUT ? OUTPUT_GRAPH : INPUT_GRAPH), static_cast<int32_t>(seen.size()));
}

TEST(GraphEditsStress, ConcurrentListingsUpdatesLinksAndEdits) {
  MemStore s;
  constexpr int kOps = 400;

  // Other threads may add records between reading the size and using the id, so the result is only
  // a guess. With a size of 10 the draw runs from -2 to 13, both ends included. Each thread passes
  // its own generator, since std::mt19937 must not be shared without a lock.
  auto randomId = [&](std::mt19937& rng) {
    int32_t size = s.Size();
    std::uniform_int_distribution<int32_t> d(-2, size + 3);  // a few outside the table
    return d(rng);
  };

  // A third of the records go straight under the root; the others get a random parent, which may
  // be a file, a record of the other graph or an id outside the table.
  auto adder = [&](unsigned seed) {
    std::mt19937 rng(seed);
    for (int i = 0; i < kOps; ++i) {
      GraphType g = rng() % 3 == 0 ? OUT : IN;
      bool folder = rng() % 4 == 0;
      int32_t parent = rng() % 3 == 0 ? -1 : randomId(rng);
      s.PutChild(parent, rec("n" + std::to_string(rng() % 1000),
                             folder ? v1::RECORD_TYPE_DIRECTORY : v1::RECORD_TYPE_FILE),
                 g);
    }
  };
  auto lister = [&](unsigned seed) {
    std::mt19937 rng(seed);
    const std::vector<FieldPath> fields = {MakePath({{"sorrelby", "input_name"}})};
    for (int i = 0; i < kOps / 2; ++i) {
      v1::Scope scope;
      scope.set_graph(static_cast<GraphType>(rng() % 4));
      if (rng() % 2) scope.set_query(rng() % 2 ? "Extension=" : "sorrelby:input_name=");
      if (rng() % 4 == 0) scope.add_ids(randomId(rng));
      // Two draws sit in one argument list, and C++ does not fix which comes first, so a seed need
      // not give the same calls with every compiler.
      s.ListRecords(&scope, static_cast<int32_t>(rng() % 3), rng() % 2, fields);
      s.Walk(-1, static_cast<GraphType>(rng() % 4), [&](const Record&, int32_t id, int) {
        (void)s.Get(id);  // visitors may call back into the store
        // About one visit in fifty answers SkipDir, so that walks that take this branch are mixed
        // in with the full ones.
        return rng() % 50 == 0 ? Error::SkipDir() : Error();
      });
      s.FeatureReport(-1, IN, fields[0]);
      s.Reports();
      Ids(s, &scope);
      RecordCount(s, -1, OUT, "Extension=", {});
      s.Name(OUT, randomId(rng));
      s.FindGraph(randomId(rng));
    }
  };
  auto updater = [&](unsigned seed) {
    std::mt19937 rng(seed);
    const FieldPath inPath = MakePath({{"sorrelby", "input_name"}});
    for (int i = 0; i < kOps; ++i) {
      v1::Field f;
      f.set_namespace_("sorrelby");
      f.set_name(rng() % 2 ? "input_name" : "output_name");
      f.set_value("u" + std::to_string(rng() % 1000));
      s.UpdateField(randomId(rng), rng() % 2 ? &inPath : nullptr, true, f);
      s.Mutate(randomId(rng), [](Record& r) { r.size += 1; });
      // Runs for i = 0, 50, ... 350, eight times per run. The same report goes in and out again,
      // so other threads can meet the raised counter in between.
      if (i % 50 == 0) {
        Reports rep;
        rep.Inc("sizes", "0", 2);
        s.Increment(rep);
        s.Decrement(rep);
      }
    }
  };
  auto linker = [&](unsigned seed) {
    std::mt19937 rng(seed);
    for (int i = 0; i < kOps; ++i) {
      // The three ids may repeat, lie outside the table or be above one another in the tree, and
      // LinkRecords has to cope with each of these.
      std::vector<int32_t> ids = {randomId(rng), randomId(rng), randomId(rng)};
      switch (rng() % 5) {
        case 0: s.LinkRecords(OUT, IN, -1, ids); break;
        case 1: s.LinkRecords(IN, OUT, -1, ids); break;
        case 2: s.LinkRecords(UNL, IN, 0, ids); break;
        case 3: s.LinkRecords(UNL, OUT, 0, ids); break;
        // The one case with a random target: that target can itself be among the ids or lie below
        // one of them.
        default: s.LinkRecords(OUT, v1::GRAPH_TYPE_UNSPECIFIED, randomId(rng), ids); break;
      }
    }
  };
  auto editor = [&](unsigned seed) {
    std::mt19937 rng(seed);
    for (int i = 0; i < kOps; ++i) {
      std::vector<int32_t> ids = {randomId(rng), randomId(rng)};
      switch (rng() % 7) {
        case 0: Flatten(s, OUT, ids[0]); break;
        case 1: FlattenAll(s, OUT, ids[0]); break;
        case 2: MoveUp(s, OUT, ids); break;
        case 3: MoveDown(s, OUT, ids); break;
        case 4:
          NewParent(s, OUT, v1::RECORD_TYPE_VIRTUAL_DIRECTORY, v1::ARCHIVE_TYPE_ZIP, ids,
                    rng() % 2);
          break;
        case 5:
          NewParent(s, OUT, v1::RECORD_TYPE_VIRTUAL_GROUPING, v1::ARCHIVE_TYPE_UNSPECIFIED, ids,
                    false);
          break;
        default: s.Up(IN, ids[0]); s.Down(IN, ids[1]); break;
      }
    }
  };
  // Now and then empties both trees, so that full resets race with everything else.
  auto resetter = [&](unsigned seed) {
    std::mt19937 rng(seed);
    for (int i = 0; i < 20; ++i) {
      for (GraphType g : {IN, OUT}) {
        std::vector<int32_t> all;
        // The ids are gathered first and linked only after the walk has returned. By then other
        // threads may have moved some of them, so the list can be out of date. Depth 0 is left out
        // because the root stays.
        s.WalkRead(-1, g, [&](const Record&, int32_t id, int depth) {
          if (depth > 0) all.push_back(id);
          return Error();
        });
        s.LinkRecords(UNL, g, 0, all);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 10));
    }
  };

  std::vector<std::thread> threads;
  threads.emplace_back(adder, 1);
  threads.emplace_back(adder, 2);
  threads.emplace_back(lister, 3);
  threads.emplace_back(updater, 4);
  threads.emplace_back(linker, 5);
  threads.emplace_back(editor, 6);
  threads.emplace_back(resetter, 7);
  // The threads use the store and the lambdas by reference, so they must end before these go out
  // of scope; destroying a thread that was not joined would also end the program.
  for (auto& t : threads) t.join();
  s.WaitVacuum();

  // expectConsistent makes many separate calls (Walk, Parent, Length) that agree only if nothing
  // changes between them, hence the joins and WaitVacuum before it.
  expectConsistent(s, IN);
  expectConsistent(s, OUT);
  // Everything a listing names exists.
  v1::Scope scope;
  scope.set_graph(OUT);
  auto l = s.ListRecords(&scope, 0, true, {}).reply;
  ASSERT_TRUE(l);
  // A std::function rather than auto, because the lambda calls itself by name for the children.
  std::function<void(const v1::ListRecordsResponse&)> check = [&](const auto& n) {
    EXPECT_LT(n.id(), s.Size());
    for (const auto& c : n.children()) check(c);
  };
  check(*l);
}

}  // namespace
}  // namespace sorrelby
