// Undo and redo at the size of a real workspace: a server (a child process holding a million
// records, 100,100 of them linked into the output tree) and the client's edit history in this
// process. Times, from the user's step to the server's answer: a move of 100,000 records in the
// output tree, its undo and redo; and a paste of 1,000 cells on the data-entry page (1,000 rows
// of one column, so 20 pages are read first) until every cell is written, and its undo.
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QTableView>
#include <QUndoStack>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "app/app_state.h"
#include "client/rpc_client.h"
#include "dataentry/data_entry_page.h"
#include "dataentry/data_entry_table.h"
#include "dataentry/range_editing.h"
#include "filled_store.h"
#include "memstore/memstore.h"

using namespace sorrelby;
namespace pb = sorrelby::v1;

namespace {

constexpr int kRecords = 1000000;
constexpr int kFolderSize = 1000;
constexpr int kLinkedFolders = 100;  // 100 folders of 1,000: 100,100 records in the output tree
constexpr int kMoved = 100000;
constexpr int kPasted = 1000;

// The server: folders of 1,000 files; the first 100 folders linked into the output tree, and
// one empty output folder to move into. Serves until killed.
[[noreturn]] void serve(const std::string& socket, int readyFd) {
  auto store = std::make_unique<MemStore>();
  std::vector<int32_t> linked;
  int32_t folder = 0;
  for (int i = 0; i < kRecords; ++i) {
    const bool link = i / kFolderSize < kLinkedFolders;
    const std::string name = "folder" + std::to_string(i / kFolderSize);
    if (i % kFolderSize == 0) {
      folder = store->PutChild(-1, bench::folderRecord(name), pb::GRAPH_TYPE_INPUT);
      if (link) linked.push_back(folder);
      continue;
    }
    const int32_t id = store->PutChild(folder, bench::fileRecord(name, i), pb::GRAPH_TYPE_INPUT);
    if (link) linked.push_back(id);
  }
  store->LinkRecords(pb::GRAPH_TYPE_OUTPUT, pb::GRAPH_TYPE_INPUT, -1, linked);
  Record empty = bench::folderRecord("zz target");
  empty.typ = pb::RECORD_TYPE_VIRTUAL_DIRECTORY;
  const int32_t target = store->PutChild(-1, empty, pb::GRAPH_TYPE_OUTPUT);
  if (target < 0) _exit(5);
  bench::ServeStore(std::move(store), socket, readyFd);
}

template <class F>
double waitFor(F done, int limitMs) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  return t.nsecsElapsed() / 1e6;
}

const char* verdict(double ms, double target) { return ms < target ? "met" : "MISSED"; }

}  // namespace

int main(int argc, char** argv) {
  char folder[] = "/tmp/sorrelby-bench-XXXXXX";
  if (!mkdtemp(folder)) return 2;
  const std::string socket = std::string(folder) + "/s.sock";
  int fds[2];
  if (pipe(fds) != 0) return 2;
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
  QApplication app(argc, argv);
  client::RpcClient rpc(QString::fromStdString(socket));
  app::AppState state(&rpc);
  service::WorkspaceService& service = state.service();
  undo::EditHistory& history = state.history();
  QUndoStack* stack = history.stack();

  // The ids of the output tree: the files of the linked folders, and the target folder.
  std::optional<pb::ListRecordsResponse> tree;
  pb::ListRecordsRequest list;
  list.mutable_scope()->set_graph(pb::GRAPH_TYPE_OUTPUT);
  list.set_display(true);
  rpc.call<pb::ListRecordsRequest, pb::ListRecordsResponse>(
      &pb::SorrelbyService::Stub::async::ListRecords, list, &app,
      [&](client::Reply<pb::ListRecordsResponse> r) { tree = r.response; });
  waitFor([&] { return tree.has_value(); }, 60000);
  QList<int> files;
  int target = -1;
  for (const auto& top : tree->children()) {
    if (top.name() == "zz target") target = top.id();
    for (const auto& f : top.children())
      if (files.size() < kMoved) files.append(f.id());
  }
  std::printf("output tree: %d folders, moving %lld files into folder %d\n", tree->children_size() - 1,
              static_cast<long long>(files.size()), target);

  bool moved = false;
  QElapsedTimer t;
  t.start();
  service.moveRecords(files, target, [&](const service::EditResult& r) { moved = r.ok; });
  waitFor([&] { return moved; }, 60000);
  std::printf("move of %lld records (kept for undo): %.0f ms\n", static_cast<long long>(files.size()),
              t.nsecsElapsed() / 1e6);
  for (bool undo : {true, false}) {
    t.restart();
    undo ? stack->undo() : stack->redo();
    waitFor([&] { return history.waiting() == 0; }, 60000);
    const double ms = t.nsecsElapsed() / 1e6;
    std::printf("%s of the move: %.0f ms (target < 1000 ms: %s)\n", undo ? "undo" : "redo", ms, verdict(ms, 1000));
  }

  // The paste: one column of 1,000 values from the first row down.
  dataentry::DataEntryPage page(dataentry::DataEntryPageDeps{service, &rpc, state.dataEntryProvider(),
                                                             state.countEntriesProvider(), state.recordDetails(),
                                                             state.definitions()});
  page.resize(1280, 800);
  pb::FieldPath title;
  title.add_entries()->set_namespace_("dc");
  title.mutable_entries(0)->set_name("title");
  state.fieldpathsProvider()->set(schema::FieldPathList{title});
  page.show();
  dataentry::DataEntryModel* model = page.model();
  waitFor([&] { return model->flags(model->index(0, 2)) & Qt::ItemIsEditable; }, 60000);
  QString text;
  for (int i = 0; i < kPasted; ++i) text += QStringLiteral("value %1\n").arg(i);
  page.table()->view()->setCurrentIndex(model->index(0, 2));
  const int keptBefore = history.keptCount();
  t.restart();
  page.editing()->pasteText(text);
  waitFor([&] { return history.keptCount() == keptBefore + kPasted; }, 60000);
  double ms = t.nsecsElapsed() / 1e6;
  std::printf("paste of %d cells until every one is written: %.0f ms (target < 1000 ms: %s); steps in the history: %d\n",
              history.keptCount() - keptBefore, ms, verdict(ms, 1000), stack->count());
  t.restart();
  stack->undo();
  waitFor([&] { return history.waiting() == 0; }, 60000);
  ms = t.nsecsElapsed() / 1e6;
  std::printf("undo of the paste: %.0f ms\n", ms);

  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  unlink(socket.c_str());
  rmdir(folder);
  return 0;
}
