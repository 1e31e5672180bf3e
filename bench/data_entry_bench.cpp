// The data-entry page over a million records, as the user meets it: a server (a child process
// holding the store, filled in memory) and the real page in this process, headless. Reports how
// long after the page is shown its first rows are there, how many ListRecords scrolling sends
// against the pages that came into view, how long a sort by a column takes to its first rows,
// and this process's resident memory.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTableView>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>

#include "app/app_state.h"
#include "client/rpc_client.h"
#include "dataentry/data_entry_page.h"
#include "dataentry/data_entry_table.h"
#include "filled_store.h"
#include "memstore/memstore.h"

using namespace sorrelby;
namespace pb = sorrelby::v1;

namespace {

constexpr int kRecords = 1000000;

// A file record with a title, as data entry shows it.
Record titledFile(const std::string& folder, int i) {
  Record r = bench::fileRecord(folder, i);
  r.metadata.emplace_back("dc", "title", "Title of file" + std::to_string(i) + ".txt");
  return r;
}

// The server: fills a store with `n` records (folders of 1,000 files) and serves it until killed.
[[noreturn]] void serve(const std::string& socket, int readyFd) {
  auto store = std::make_unique<MemStore>();
  int32_t folder = 0;
  for (int i = 0; i < kRecords; ++i) {
    if (i % 1000 == 0) {
      // Each folder is one of the million records.
      folder = store->PutChild(-1, bench::folderRecord("folder" + std::to_string(i / 1000)), pb::GRAPH_TYPE_INPUT);
      continue;
    }
    store->PutChild(folder, titledFile("folder" + std::to_string(i / 1000), i), pb::GRAPH_TYPE_INPUT);
  }
  bench::ServeStore(std::move(store), socket, readyFd);
}

long statusKb(const char* key) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(int(strlen(key))).trimmed().split(' ').first().toLong();
  return -1;
}

// Runs the event loop until `done` or `limitMs` passed; returns the milliseconds waited.
template <class F>
double waitFor(F done, int limitMs) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return t.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  char folder[] = "/tmp/sorrelby-bench-XXXXXX";
  if (!mkdtemp(folder)) return 2;
  const std::string socket = std::string(folder) + "/s.sock";
  int fds[2];
  if (pipe(fds) != 0) return 2;
  QElapsedTimer fillTimer;
  fillTimer.start();
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    serve(socket, fds[1]);
  }
  close(fds[1]);
  char ready = 0;
  if (read(fds[0], &ready, 1) != 1) {
    std::fprintf(stderr, "server did not start\n");
    return 2;
  }
  std::printf("server filled with %d records in %.1f s (child process)\n", kRecords, fillTimer.elapsed() / 1000.0);

  QApplication app(argc, argv);
  const long rssStart = statusKb("VmRSS:");
  client::RpcClient rpc(QString::fromStdString(socket));
  app::AppState state(&rpc);
  dataentry::DataEntryPage page(dataentry::DataEntryPageDeps{state.service(), &rpc, state.dataEntryProvider(),
                                                             state.countEntriesProvider(), state.recordDetails(),
                                                             state.definitions()});
  page.resize(1280, 800);
  dataentry::DataEntryModel* model = page.model();
  QTableView* view = page.table()->view();
  // One chosen column, as a user doing data entry has.
  pb::FieldPath title;
  title.add_entries()->set_namespace_("dc");
  title.mutable_entries(0)->set_name("title");
  state.fieldpathsProvider()->set(schema::FieldPathList{title});

  // Switching to the pane: shown, counted, first page listed and drawn.
  QElapsedTimer shown;
  shown.start();
  page.show();
  waitFor([&] { return !model->index(0, 1).data().toString().isEmpty(); }, 20000);
  view->viewport()->repaint();
  const double firstRows = shown.nsecsElapsed() / 1e6;
  std::printf("first rows on screen after showing the pane: %.0f ms (target < 1000 ms: %s); rows %d\n", firstRows,
              firstRows < 1000 ? "met" : "MISSED", model->rowCount());

  auto listCalls = [&] { return rpc.callsSent("ListRecordsRequest"); };
  std::set<int> seen;
  auto note = [&] {
    for (int p : model->pagesHeld()) seen.insert(p);
  };
  long peak = statusKb("VmRSS:");
  auto settle = [&](int row) {
    waitFor([&] { return !model->index(row, 1).data().toString().isEmpty(); }, 20000);
    view->viewport()->repaint();
    note();
    peak = std::max(peak, statusKb("VmRSS:"));
  };
  note();

  // Jump to the last row (dragging the thumb to the end).
  int before = listCalls();
  seen.clear();
  QElapsedTimer jump;
  jump.start();
  view->scrollToBottom();
  settle(model->rowCount() - 1);
  std::printf("jump to the last row: %.0f ms; ListRecords sent %d for %zu page(s) in view\n",
              jump.nsecsElapsed() / 1e6, listCalls() - before, seen.size());

  // Scroll a screen at a time through the first 5,000 rows and through the last 5,000 rows.
  for (int start : {0, model->rowCount() - 5000}) {
    view->verticalScrollBar()->setValue(start);
    settle(start);
    before = listCalls();
    seen.clear();
    note();
    const std::set<int> already = seen;
    QElapsedTimer t;
    t.start();
    int steps = 0;
    while (view->verticalScrollBar()->value() < std::min(start + 5000, view->verticalScrollBar()->maximum())) {
      view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
      settle(view->rowAt(view->viewport()->height() - 1));
      ++steps;
    }
    std::printf("scroll %d screens from row %d: ListRecords sent %d, pages that came into view %zu, %.1f ms per "
                "screen\n",
                steps, start, listCalls() - before, seen.size() - already.size(), t.nsecsElapsed() / 1e6 / steps);
  }

  // Sorting by a header click: the server orders a million keys, the client fetches the page in
  // view. Timed from the click to the first rows of the new order on screen.
  view->scrollToTop();
  settle(0);
  struct Sort {
    const char* what;
    int column;
  };
  for (const Sort& s : {Sort{"title ascending", 2}, Sort{"title descending", 2}, Sort{"path ascending", 1}}) {
    const int firstBefore = model->index(0, 0).data(dataentry::DataEntryModel::kRecordIdRole).toInt();
    QElapsedTimer t;
    t.start();
    model->cycleSort(s.column);
    waitFor([&] { return !model->index(0, 1).data().toString().isEmpty(); }, 60000);
    view->viewport()->repaint();
    const double ms = t.nsecsElapsed() / 1e6;
    std::printf("sort by %s: first rows after %.0f ms (target < 2000 ms: %s); row 0 %s, was record %d now %d\n",
                s.what, ms, ms < 2000 ? "met" : "MISSED", qPrintable(model->index(0, 2).data().toString()),
                firstBefore, model->index(0, 0).data(dataentry::DataEntryModel::kRecordIdRole).toInt());
  }
  {
    // A jump deep into the sorted order costs one page's listing too.
    QElapsedTimer t;
    t.start();
    view->scrollToBottom();
    settle(model->rowCount() - 1);
    std::printf("sorted, jump to the last row: %.0f ms\n", t.nsecsElapsed() / 1e6);
  }

  std::printf("client resident memory: start %ld MB, peak while scrolling %ld MB, high-water mark %ld MB "
              "(target < 300 MB: %s)\n",
              rssStart / 1024, peak / 1024, statusKb("VmHWM:") / 1024, statusKb("VmHWM:") < 300 * 1024 ? "met" : "MISSED");
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  unlink(socket.c_str());
  rmdir(folder);
  return 0;
}
