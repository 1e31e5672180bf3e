// The state-cell layer: lazy fetch on first watch, invalidation, dropped stale answers,
// dependencies, families that discard unwatched cells, derived cells.
#include <QtTest>
#include <functional>

#include "state/async_cell.h"
#include "state/computed_cell.h"
#include "state/family.h"
#include "state/state_cell.h"
#include "state/watch.h"

using namespace sorrelby::state;

namespace {

// A cell whose builds are answered by the test.
struct Manual {
  QList<std::shared_ptr<AsyncCell<int>::Build>> builds;
  AsyncCell<int> cell{[this](std::shared_ptr<AsyncCell<int>::Build> b) { builds.append(b); }};
};

}  // namespace

class StateTest : public QObject {
  Q_OBJECT
 private slots:
  void stateCellPublishesOnlyChanges() {
    StateCell<QList<int>> cell;
    int changes = 0;
    Watch w(&cell, this, [&] { ++changes; });
    cell.set({1, 2});
    cell.set({1, 2});
    QCOMPARE(changes, 1);
    cell.invalidate();
    QCOMPARE(cell.value(), QList<int>{});
    QCOMPARE(changes, 2);
  }

  void asyncCellBuildsOnFirstWatchNotBefore() {
    Manual m;
    QCOMPARE(m.builds.size(), 0);
    Watch w(&m.cell, this, {});
    QCOMPARE(m.builds.size(), 1);
    QVERIFY(m.cell.peek().isLoading());
    m.builds[0]->resolve(7);
    QVERIFY(m.cell.peek().hasData());
    QCOMPARE(m.cell.peek().data, 7);
  }

  void invalidateRebuildsAtOnceOnlyWhenWatched() {
    Manual m;
    QCOMPARE(m.cell.value().isLoading(), true);  // a read builds
    QCOMPARE(m.builds.size(), 1);
    m.builds[0]->resolve(1);
    m.cell.invalidate();
    QCOMPARE(m.builds.size(), 1);  // nobody watches: wait for the next read
    QVERIFY(m.cell.isStale());
    m.cell.value();
    QCOMPARE(m.builds.size(), 2);
    m.builds[1]->resolve(2);
    Watch w(&m.cell, this, {});
    m.cell.invalidate();
    QCOMPARE(m.builds.size(), 3);  // watched: at once
    // While loading again the previous answer stays readable.
    QVERIFY(m.cell.peek().isLoading());
    QVERIFY(m.cell.peek().hasPrevious);
    QCOMPARE(m.cell.peek().data, 2);
  }

  void answersOfSupersededBuildsAreDropped() {
    Manual m;
    Watch w(&m.cell, this, {});
    m.cell.invalidate();
    QCOMPARE(m.builds.size(), 2);
    m.builds[1]->resolve(2);
    m.builds[0]->resolve(1);  // late answer of the first build
    QCOMPARE(m.cell.peek().data, 2);
    m.builds[0]->fail(QStringLiteral("late"));
    QVERIFY(m.cell.peek().hasData());
  }

  void failedBuildHoldsItsError() {
    Manual m;
    Watch w(&m.cell, this, {});
    m.builds[0]->fail(QStringLiteral("unavailable"));
    QVERIFY(m.cell.peek().hasError());
    QCOMPARE(m.cell.peek().error, QStringLiteral("unavailable"));
  }

  void dependencyChangeRebuilds() {
    StateCell<int> query;
    int seen = -1;
    AsyncCell<int> cell([&](std::shared_ptr<AsyncCell<int>::Build> b) {
      b->watch(&query);
      seen = query.value();
      b->resolve(query.value() * 10);
    });
    Watch w(&cell, this, {});
    QCOMPARE(cell.peek().data, 0);
    QCOMPARE(query.listenerCount(), 1);
    query.set(4);
    QCOMPARE(seen, 4);
    QCOMPARE(cell.peek().data, 40);
    QCOMPARE(query.listenerCount(), 1);  // the earlier build's watch is gone
    w.reset();
    query.set(5);  // unwatched: only marked stale
    QCOMPARE(seen, 4);
    QCOMPARE(cell.value().data, 50);
  }

  void familyDiscardsCellsNobodyWatches() {
    int made = 0;
    Family<int, StateCell<int>> family([&](const int& key) { ++made; return new StateCell<int>(key); }, true);
    {
      Watch w(family.get(3), this, {});
      QCoreApplication::processEvents();
      QCOMPARE(family.size(), std::size_t(1));
      QCOMPARE(family.get(3)->value(), 3);
      QCOMPARE(made, 1);
    }
    QTRY_COMPARE(family.size(), std::size_t(0));
    QVERIFY(!family.find(3));
    family.get(3);
    QCOMPARE(made, 2);  // a fresh cell
    QTRY_COMPARE(family.size(), std::size_t(0));  // read but never watched: dropped too
  }

  void familyWithoutAutoDisposeKeepsCells() {
    Family<int, StateCell<int>> family([](const int& key) { return new StateCell<int>(key); }, false);
    { Watch w(family.get(1), this, {}); }
    QCoreApplication::processEvents();
    QVERIFY(family.find(1));
  }

  void computedCellFollowsItsSources() {
    StateCell<QList<int>> list;
    ComputedCell<int> count({&list}, [&] { return int(list.value().size()); });
    int changes = 0;
    Watch w(&count, this, [&] { ++changes; });
    list.set({1});
    list.set({2});  // same count: no change published
    QCOMPARE(count.value(), 1);
    QCOMPARE(changes, 1);
  }

  void watchEndsWithItsContext() {
    StateCell<int> cell;
    int calls = 0;
    auto* context = new QObject;
    Watch w(&cell, context, [&] { ++calls; });
    delete context;
    cell.set(1);
    QCOMPARE(calls, 0);
    QCOMPARE(cell.listenerCount(), 1);  // still counted until the handle goes
    w.reset();
    QCOMPARE(cell.listenerCount(), 0);
  }
};

QTEST_MAIN(StateTest)
#include "state_test.moc"
