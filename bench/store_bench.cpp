// In-process figures of the memory store:
//
//   store_bench [insert|list|page|query|memory|reset|wire|all] [--n N]
//
//   insert : N records (default 100,000) added under one folder, in name order, in reverse
//            order and in random order (target: < 1 s each)
//   list   : ListRecords of an N-record tree, no query, display on (target: < 0.5 s)
//   page   : flat page requests at growing positions of an N-record tree; the time should grow
//            with the page's position, not with the tree's size
//   query  : over an N-record tree: a feature count of the modification times, a listing
//            with a query, the records walked with a copy of each (as jobs walk them), and
//            ListRecords with two field paths; none may slow down as the store changes
//   memory : resident bytes per plain file record with file information, over N records
//            (default 1,000,000; target: <= 500 bytes)
//   reset  : resident bytes over four add/reset cycles of N records (default 1,000,000), each
//            added from a thread of its own as add jobs do, then all unlinked so that the store
//            resets; what a reset leaves above the start should not grow with the cycles
//   wire   : ListRecords of a whole tree of N records (default 1,000,000) over the socket, from
//            a server in a child process: the time until the reply's bytes are in, its size on
//            the wire, and the time to decode it (target < 0.5 s for the bytes; takes a minute
//            or two, most of it filling the store)
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>
#include <malloc.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "filled_store.h"
#include "memstore/memstore.h"
#include "sorrelby/v1/sorrelby.grpc.pb.h"

using namespace sorrelby;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

long residentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

std::string timeText(int i) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "2024-%02d-%02dT%02d:%02d:%02d+01:00", 1 + i % 12, 1 + i % 28,
                i % 24, i % 60, (i * 7) % 60);
  return buf;
}

// A file record as the path walk makes it: its name, modification time and the four times.
Record fileRecord(const std::string& folder, int i) {
  Record r = bench::fileRecord(folder, i);
  r.metadata.emplace_back(SorrelbyNamespace, "FileModifiedTime", timeText(i));
  Meta group("sorrelby_windows", "file_information_basic");
  for (const char* n : {"CreationTime", "LastAccessTime", "LastWriteTime", "ChangeTime"})
    group.children.emplace_back("sorrelby_windows", n, timeText(i + 1));
  r.metadata.push_back(std::move(group));
  return r;
}

// Zero-padded so that name order is numeric order.
std::string padded(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%07d", i);
  return buf;
}

void insert(int n) {
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  struct Case {
    const char* label;
    void (*arrange)(std::vector<int>&);
  };
  const Case cases[] = {
      {"name order", [](std::vector<int>&) {}},
      {"reverse order", [](std::vector<int>& o) { std::reverse(o.begin(), o.end()); }},
      {"random order",
       [](std::vector<int>& o) { std::shuffle(o.begin(), o.end(), std::mt19937(1)); }},
  };
  for (int round = 0; round < 2; ++round)
    for (const Case& c : cases) {
      std::vector<int> o = order;
      c.arrange(o);
      std::vector<Record> recs;
      recs.reserve(n);
      for (int i : o) {
        Record r = fileRecord("folder1", i);
        r.metadata[0].value = "file" + padded(i) + ".txt";
        recs.push_back(std::move(r));
      }
      MemStore s;
      int32_t folder = s.PutChild(-1, bench::folderRecord("folder1"), v1::GRAPH_TYPE_INPUT);
      auto t = Clock::now();
      for (auto& r : recs) s.PutChild(folder, std::move(r), v1::GRAPH_TYPE_INPUT);
      double added = since(t);
      // The first read merges what arrived out of order; it belongs to the cost of adding.
      int visited = 0;
      s.WalkRead(folder, v1::GRAPH_TYPE_INPUT, [&](const Record&, int32_t, int) {
        ++visited;
        return Error();
      });
      double secs = since(t);
      std::printf(
          "insert %d records under one folder, %-13s %7.3f s (adding %.3f s, first read "
          "%.3f s)  (target < 1 s: %s)\n",
          n, c.label, secs, added, secs - added, secs < 1.0 ? "met" : "MISSED");
    }
}

// n files in folders of 1,000.
void fill(MemStore& s, int n) {
  int32_t folder = 0;
  for (int i = 0; i < n; ++i) {
    if (i % 1000 == 0)
      folder =
          s.PutChild(-1, bench::folderRecord("folder" + std::to_string(i / 1000)), v1::GRAPH_TYPE_INPUT);
    s.PutChild(folder, fileRecord("folder" + std::to_string(i / 1000), i), v1::GRAPH_TYPE_INPUT);
  }
}

void list(int n) {
  for (bool flat : {false, true}) {
    MemStore s;
    if (flat) {
      int32_t folder = s.PutChild(-1, bench::folderRecord("one"), v1::GRAPH_TYPE_INPUT);
      for (int i = 0; i < n; ++i) s.PutChild(folder, fileRecord("one", i), v1::GRAPH_TYPE_INPUT);
    } else {
      fill(s, n);
    }
    v1::Scope scope;
    scope.set_graph(v1::GRAPH_TYPE_INPUT);
    double best = 1e9;
    size_t bytes = 0;
    for (int rep = 0; rep < 3; ++rep) {
      auto t = Clock::now();
      auto r = s.ListRecords(&scope, 0, true, {}).reply;
      best = std::min(best, since(t));
      bytes = r ? r->ByteSizeLong() : 0;
    }
    std::printf(
        "ListRecords of %d records (%s), display on: %7.3f s, %zu bytes  (target < 0.5 s: %s)\n", n,
        flat ? "one folder" : "folders of 1,000", best, bytes, best < 0.5 ? "met" : "MISSED");
  }
}

void page(int n) {
  MemStore s;
  fill(s, n);
  v1::Scope scope;
  scope.set_graph(v1::GRAPH_TYPE_INPUT);
  scope.add_typs(v1::RECORD_TYPE_FILE);
  const int last = n / 50;
  for (int pg : {1, 10, 100, 1000, last}) {
    if (pg > last) continue;
    constexpr int kReps = 20;
    auto t = Clock::now();
    size_t got = 0;
    for (int rep = 0; rep < kReps; ++rep) {
      auto r = s.ListRecords(&scope, pg, true, {}).reply;
      got = r ? r->children_size() : 0;
    }
    std::printf("page %6d of %d records: %9.3f ms per request (%zu records)\n", pg, n,
                since(t) * 1000 / kReps, got);
  }
}

v1::FieldPath pathOf(std::initializer_list<std::pair<const char*, const char*>> entries) {
  v1::FieldPath p;
  for (auto [ns, name] : entries) {
    auto* e = p.add_entries();
    e->set_namespace_(ns);
    e->set_name(name);
  }
  return p;
}

double threadCpuSeconds() {
  struct rusage ru {};
  ::getrusage(RUSAGE_THREAD, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Best of three runs of `fn`, in seconds of wall-clock time.
template <class F>
double bestOf3(F&& fn) {
  double best = 1e9;
  for (int rep = 0; rep < 3; ++rep) {
    auto t = Clock::now();
    fn();
    best = std::min(best, since(t));
  }
  return best;
}

// Best of five runs of `fn`, in seconds of this thread's processor time: steadier than the
// wall clock on a shared machine.
template <class F>
double bestCpuOf5(F&& fn) {
  double best = 1e9;
  for (int rep = 0; rep < 5; ++rep) {
    double t = threadCpuSeconds();
    fn();
    best = std::min(best, threadCpuSeconds() - t);
  }
  return best;
}

void query(int n) {
  MemStore s;
  fill(s, n);
  size_t got = 0;
  double feature = bestCpuOf5([&] {
    got = s.FeatureReport(-1, v1::GRAPH_TYPE_INPUT,
                          pathOf({{"sorrelby", "FileModifiedTime"}}))
              .features_size();
  });
  std::printf("query: feature count of FileModifiedTime over %d records: %7.3f s cpu (%zu values)\n",
              n, feature, got);
  v1::Scope scope;
  scope.set_graph(v1::GRAPH_TYPE_INPUT);
  scope.set_query("Extension=txt");
  double listed = bestCpuOf5([&] {
    auto r = s.ListRecords(&scope, 0, true, {}).reply;
    got = r ? r->children_size() : 0;
  });
  std::printf("query: ListRecords with a query over %d records: %7.3f s cpu (%zu folders)\n", n,
              listed, got);
  double walked = bestCpuOf5([&] {
    got = 0;
    s.Walk(-1, v1::GRAPH_TYPE_INPUT, [&](const Record& r, int32_t, int) {
      got += r.metadata.size();
      return Error();
    });
  });
  std::printf("query: Walk (a copy of each record) over %d records: %7.3f s cpu\n", n, walked);
  double fields = bestCpuOf5([&] {
    v1::Scope all;
    all.set_graph(v1::GRAPH_TYPE_INPUT);
    auto r = s.ListRecords(&all, 0, true,
                           {pathOf({{"sorrelby", "FileModifiedTime"}}),
                            pathOf({{"sorrelby_windows", "file_information_basic"},
                                    {"sorrelby_windows", "CreationTime"}})})
                 .reply;
    got = r ? r->ByteSizeLong() : 0;
  });
  std::printf("query: ListRecords with two field paths over %d records: %7.3f s cpu (%zu bytes)\n",
              n, fields, got);
}

// The server of the wire case: a store of `n` records served until killed.
[[noreturn]] void serve(const std::string& socket, int n, int readyFd) {
  auto store = std::make_unique<MemStore>();
  fill(*store, n);
  bench::ServeStore(std::move(store), socket, readyFd);
}

void wire(int n) {
  char folder[] = "/tmp/sorrelby-store-bench-XXXXXX";
  if (!mkdtemp(folder)) return;
  const std::string socket = std::string(folder) + "/s.sock";
  int fds[2];
  if (pipe(fds) != 0) return;
  auto t = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    serve(socket, n, fds[1]);
  }
  close(fds[1]);
  char ready = 0;
  if (read(fds[0], &ready, 1) != 1) {
    std::fprintf(stderr, "server did not start\n");
    return;
  }
  std::printf("wire: server filled with %d records in %.1f s (child process)\n", n, since(t));
  grpc::ChannelArguments args;
  args.SetMaxReceiveMessageSize(-1);
  v1::ListRecordsRequest req;
  req.mutable_scope()->set_graph(v1::GRAPH_TYPE_INPUT);
  req.set_display(true);
  // The reply as bytes: a generic call, so that the time is the server's and the socket's,
  // not the client's decoding (timed on its own below).
  auto channel =
      grpc::CreateCustomChannel("unix:" + socket, grpc::InsecureChannelCredentials(), args);
  grpc::GenericStub generic(channel);
  grpc::ByteBuffer request;
  {
    bool own = false;
    (void)grpc::GenericSerialize<grpc::ProtoBufferWriter, v1::ListRecordsRequest>(req, &request,
                                                                                &own);
  }
  std::string status, raw;
  double first = 0;
  double best = bestOf3([&] {
    auto t0 = Clock::now();
    grpc::ClientContext ctx;
    grpc::ByteBuffer reply;
    std::promise<grpc::Status> done;
    generic.UnaryCall(&ctx, "/sorrelby.v1.SorrelbyService/ListRecords", {}, &request, &reply,
                      [&](grpc::Status st) { done.set_value(std::move(st)); });
    grpc::Status st = done.get_future().get();
    if (!st.ok()) status = st.error_message();
    grpc::Slice whole;
    if (reply.TrySingleSlice(&whole).ok() || reply.DumpToSingleSlice(&whole).ok()) {
      raw.assign(reinterpret_cast<const char*>(whole.begin()), whole.size());
    }
    if (first == 0) first = since(t0);
  });
  v1::ListRecordsResponse resp;
  double decode = bestOf3([&] { resp.ParseFromString(raw); });
  if (!status.empty()) std::printf("wire: ListRecords failed: %s\n", status.c_str());
  std::printf(
      "ListRecords of a whole tree of %d records over the socket: %7.3f s, %.1f MiB on the "
      "wire (%d folders at the top; the first call %.3f s; decoding the reply %.3f s more)  "
      "reference (target) 0.500 s  ratio %.2fx (target < 0.5 s: %s)\n",
      n, best, raw.size() / 1048576.0, resp.children_size(), first, decode, best / 0.5,
      best < 0.5 && first < 0.5 ? "met" : "MISSED");
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  std::filesystem::remove_all(folder);
}

void memory(int n) {
  // Everything the store holds per record counts: the record, its metadata, the tree links.
  long before = residentBytes();
  {
    MemStore s;
    auto t = Clock::now();
    fill(s, n);
    long after = residentBytes();
    double per = static_cast<double>(after - before) / n;
    std::printf("memory: %d file records in %.1f s, resident %.1f MiB\n", n, since(t),
                (after - before) / 1048576.0);
    std::printf(
        "resident bytes per file record          %8.0f    reference (target) 500  ratio %5.2fx "
        "(target <= 500: %s)\n",
        per, per / 500, per <= 500 ? "met" : "MISSED");
    std::printf("  sizeof(Record) %zu, sizeof(Meta) %zu, sizeof(std::string) %zu\n", sizeof(Record),
                sizeof(Meta), sizeof(std::string));
  }
}

void resetCycles(int n) {
  long start = residentBytes();
  MemStore s;
  for (int cycle = 1; cycle <= 4; ++cycle) {
    auto t = Clock::now();
    std::thread([&] { fill(s, n); }).join();
    long full = residentBytes();
    // Removing a folder takes the whole selection below it, as the client sends it.
    std::vector<int32_t> all;
    s.WalkRead(-1, v1::GRAPH_TYPE_INPUT, [&](const Record&, int32_t id, int depth) {
      if (depth > 0) all.push_back(id);
      return Error();
    });
    s.LinkRecords(v1::GRAPH_TYPE_UNLINKED, v1::GRAPH_TYPE_INPUT, 0, all);
    s.WaitVacuum();
    long after = residentBytes();
    std::printf(
        "reset cycle %d: %d records in %.1f s, resident %.0f MiB when full, %.0f MiB after the "
        "reset (%.0f MiB above the start)\n",
        cycle, s.Size() == 3 ? n : -1, since(t), full / 1048576.0, after / 1048576.0,
        (after - start) / 1048576.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The allocator as the server sets it up (server/main.cpp).
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
  std::string what = "all";
  int n = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--n") == 0 && i + 1 < argc) {
      n = std::atoi(argv[++i]);
    } else {
      what = argv[i];
    }
  }
  if (what == "insert" || what == "all") insert(n ? n : 100000);
  if (what == "list" || what == "all") list(n ? n : 100000);
  if (what == "page" || what == "all") page(n ? n : 100000);
  if (what == "query" || what == "all") query(n ? n : 100000);
  if (what == "memory" || what == "all") memory(n ? n : 1000000);
  if (what == "reset" || what == "all") resetCycles(n ? n : 1000000);
  if (what == "wire" || what == "all") wire(n ? n : 1000000);
  return 0;
}
