// Adding content from disk against `find -printf` over the same tree (one stat per entry, the
// floor), and repeated reads of an archive entry.
//
//   ingest_bench [--dir D] [--files N] [--folders M] [--keep]
//
// Builds two trees below D (default: a fresh folder in $TMPDIR or /var/tmp): N files spread
// over M folders, and N files in one folder. For each it times, warm:
//   find  : find T -printf '%s %T@ %A@ %C@ %B@\n' > /dev/null (size and the four times)
//   walk  : the disk walk alone (statx per entry, no records)
//   build : the walk building every record with its file information into a store that keeps
//           nothing (the ingestion's own cost)
//   add   : AddPath into a MemStore (everything, the store's insertion included)
//   wire  : PutFilePath to a fresh sorrelbyServer ($SORRELBY_SERVER, when set) until its job
//           has ended, as the client adds a folder; printed with find as its reference and
//           the target ratio (1.2x)
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "config/config.h"
#include "memstore/memstore.h"
#include "store/add_path.h"
#include "store/add_path_walker.h"
#include "store/archive_contents.h"
#include "store/read_closers.h"
#include "testing/empty_store.h"
#include "testing/server_process.h"

using namespace sorrelby;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

double cpuSeconds(int who) {
  struct rusage ru {};
  ::getrusage(who, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Wall-clock and processor time of one run; the machine may be shared, so processor time is
// the steadier figure.
struct Timing {
  double wall = 1e9, cpu = 1e9;
  void keepBest(double w, double c) {
    wall = std::min(wall, w);
    cpu = std::min(cpu, c);
  }
};

// Runs `fn` `runs` times and keeps the best figures (processor time: the whole process, the
// walk's reading thread included).
Timing timeHere(int runs, const std::function<void()>& fn) {
  Timing best;
  for (int i = 0; i < runs; ++i) {
    double c0 = cpuSeconds(RUSAGE_SELF);
    auto t = Clock::now();
    fn();
    best.keepBest(secondsSince(t), cpuSeconds(RUSAGE_SELF) - c0);
  }
  return best;
}

// Takes records and forgets them, so that the walk's own work can be timed.
class NullStore : public testsupport::EmptyStore {
 public:
  int32_t PutChild(int32_t, const Record& rec, GraphType) override {
    bytes += rec.path.size();
    return next++;
  }
  int32_t Size() override { return next; }

  int32_t next = 3;
  size_t bytes = 0;
};

void makeTree(const fs::path& root, int files, int folders) {
  fs::create_directories(root);
  int perFolder = (files + folders - 1) / folders;
  int made = 0;
  for (int d = 0; d < folders && made < files; ++d) {
    fs::path dir = folders == 1 ? root : root / ("folder" + std::to_string(d));
    fs::create_directories(dir);
    for (int i = 0; i < perFolder && made < files; ++i, ++made) {
      std::string name = (dir / ("file" + std::to_string(i) + (i % 3 == 0 ? ".txt" : i % 3 == 1 ? ".pdf" : ""))).string();
      int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) {
        std::perror(name.c_str());
        std::exit(1);
      }
      (void)!::write(fd, name.data(), static_cast<size_t>(i % 200));
      ::close(fd);
    }
  }
}

Timing timeFind(const fs::path& root, int runs) {
  std::string cmd = "find '" + root.string() + "' -printf '%s %T@ %A@ %C@ %B@\\n' > /dev/null";
  Timing best;
  for (int i = 0; i < runs; ++i) {
    double c0 = cpuSeconds(RUSAGE_CHILDREN);
    auto t = Clock::now();
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "find failed\n");
    best.keepBest(secondsSince(t), cpuSeconds(RUSAGE_CHILDREN) - c0);
  }
  return best;
}

// Processor time a process has used so far, from /proc.
double processCpuSeconds(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return 0;
  char buf[1024];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  // Fields after the command name (which may hold spaces): state is field 3, utime 14, stime 15.
  const char* p = std::strrchr(buf, ')');
  if (p == nullptr) return 0;
  unsigned long utime = 0, stime = 0;
  if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
    return 0;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Adding over the socket, from the request until the job has ended (processor time: the
// server's); the server starts afresh for each run (not timed).
Timing timeWire(const fs::path& root, int runs, int32_t* records) {
  Timing best;
  for (int i = 0; i < runs; ++i) {
    std::string error;
    auto server = testing::ServerProcess::Start({}, &error);
    if (!server) {
      std::fprintf(stderr, "server: %s\n", error.c_str());
      return best;
    }
    double c0 = processCpuSeconds(server->pid());
    auto t = Clock::now();
    grpc::ClientContext ctx;
    v1::PutFilePathRequest req;
    req.set_path(root.string());
    v1::PutFilePathResponse resp;
    if (!server->stub().PutFilePath(&ctx, req, &resp).ok()) return best;
    v1::GetStatusResponse st = server->WaitJob(resp.status(), std::chrono::minutes(30));
    best.keepBest(secondsSince(t), processCpuSeconds(server->pid()) - c0);
    if (st.status() != v1::STATUS_TYPE_DONE) std::fprintf(stderr, "add: %s\n", st.message().c_str());
    grpc::ClientContext cctx;
    v1::CountRecordsRequest creq;
    creq.mutable_scope()->set_graph(v1::GRAPH_TYPE_INPUT);
    v1::CountRecordsResponse cresp;
    if (server->stub().CountRecords(&cctx, creq, &cresp).ok()) *records = cresp.count();
  }
  return best;
}

void benchTree(const char* label, const fs::path& root, int runs) {
  timeFind(root, 1);  // warm the caches
  Timing find = timeFind(root, runs);
  Timing walk = timeHere(runs, [&] {
    WalkDisk(root.string(), [](const std::string&, const FileInformation*, const Error& e) {
      return e;
    });
  });
  int32_t records = 0;
  Timing build = timeHere(runs, [&] {
    NullStore store;
    sorrelby::Reports rep;
    AddContent walker(store, rep, -1, "");
    WalkDisk(root.string(), walker.Visitor());
    records = store.next - 3;
  });
  Timing add = timeHere(runs, [&] {
    MemStore store;
    if (Error err = AddPath(root.string(), store)) std::fprintf(stderr, "%s\n", err.text().c_str());
    records = store.Size() - 3;
  });
  std::printf("%s: %d records\n", label, records);
  auto line = [&](const char* what, const Timing& t) {
    std::printf("  %-6s wall %6.3fs (%5.2fx find)   cpu %6.3fs (%5.2fx find)\n", what, t.wall,
                t.wall / find.wall, t.cpu, t.cpu / find.cpu);
  };
  line("find", find);
  line("walk", walk);
  line("build", build);
  line("add", add);
  if (std::getenv("SORRELBY_SERVER") != nullptr) {
    int32_t wired = 0;
    Timing wire = timeWire(root, runs, &wired);
    line("wire", wire);
    for (bool cpu : {false, true}) {
      double ours = cpu ? wire.cpu : wire.wall, ref = cpu ? find.cpu : find.wall;
      double ratio = ours / ref;
      std::printf("  add over the socket, %-18s %-4s %7.3f s  reference (find) %7.3f s  ratio %5.2fx (target <= 1.2x: %s; %d records)\n",
                  label, cpu ? "cpu" : "wall", ours, ref, ratio, ratio <= 1.2 ? "met" : "MISSED", wired);
    }
  }
}

void benchArchive(const fs::path& dir) {
  // One entry of 64 MiB in a zip, read ten times.
  std::string path = (dir / "big.zip").string();
  struct archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_open_filename(a, path.c_str());
  std::string chunk(1 << 20, 'x');
  struct archive_entry* e = archive_entry_new();
  archive_entry_set_pathname(e, "big.bin");
  archive_entry_set_filetype(e, AE_IFREG);
  archive_entry_set_perm(e, 0644);
  archive_entry_set_size(e, 64 * static_cast<la_int64_t>(chunk.size()));
  archive_write_header(a, e);
  for (int i = 0; i < 64; ++i) {
    chunk[0] = static_cast<char>(i);
    archive_write_data(a, chunk.data(), chunk.size());
  }
  archive_entry_free(e);
  archive_write_close(a);
  archive_write_free(a);

  config::SetCacheDir((dir / "cache").string());
  MemStore store;
  int32_t arc = store.Size();
  if (Error err = AddPath(path, store)) std::printf("%s\n", err.text().c_str());
  sorrelby::Reports rep;
  if (Error err = AddArchiveEntries(store, arc, rep)) std::printf("%s\n", err.text().c_str());
  int32_t entry = arc + 1;
  std::printf("archive entry of 64 MiB, read 5 times:");
  for (int i = 0; i < 5; ++i) {
    auto t = Clock::now();
    auto rc = GetReadCloser(store, entry);
    if (!rc) std::printf(" %s", rc.err.text().c_str());
    double open = secondsSince(t);
    size_t n = 0;
    std::vector<char> buf(1 << 16);
    while (rc) {
      auto got = rc.value->Read(buf.data(), buf.size());
      if (!got || got.value == 0) break;
      n += got.value;
    }
    if (rc) rc.value->Close();
    std::printf(" %.3fs (open %.3fs)", secondsSince(t), open);
    if (n != 64u << 20) std::printf("(short read %zu)", n);
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir;
  int files = 100000, folders = 1000, runs = 3;
  bool keep = false;
  std::string only;  // "spread", "flat", "walk", "build" (walk and records only) or "archive"
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--dir" && i + 1 < argc) dir = argv[++i];
    else if (a == "--files" && i + 1 < argc) files = std::atoi(argv[++i]);
    else if (a == "--folders" && i + 1 < argc) folders = std::atoi(argv[++i]);
    else if (a == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
    else if (a == "--keep") keep = true;
    else if (a == "--only" && i + 1 < argc) only = argv[++i];
    else {
      std::fprintf(stderr, "usage: ingest_bench [--dir D] [--files N] [--folders M] [--runs R] [--keep] [--only spread|flat|walk|build|archive]\n");
      return 2;
    }
  }
  if (dir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp != nullptr ? tmp : "/var/tmp") + "/ingest_bench_XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) {
      std::perror("mkdtemp");
      return 1;
    }
    dir = buf.data();
  }
  auto t = Clock::now();
  fs::path spread = dir / "spread", flat = dir / "flat";
  if (!fs::exists(spread)) makeTree(spread, files, folders);
  if (!fs::exists(flat)) makeTree(flat, files, 1);
  std::printf("trees of %d files made in %.1fs under %s\n", files, secondsSince(t), dir.c_str());

  if (only == "walk") {
    for (int i = 0; i < runs; ++i) {
      auto t0 = Clock::now();
      WalkDisk(spread.string(), [&](const std::string&, const FileInformation*, const Error& e) {
        return e;
      });
      std::printf("walk %.3fs\n", secondsSince(t0));
    }
  }
  if (only == "build") {
    for (int i = 0; i < runs; ++i) {
      NullStore store;
      sorrelby::Reports rep;
      AddContent walker(store, rep, -1, "");
      auto t0 = Clock::now();
      WalkDisk(spread.string(), walker.Visitor());
      std::printf("build %.3fs\n", secondsSince(t0));
    }
  }
  if (only.empty() || only == "spread") {
    benchTree(("spread over " + std::to_string(folders)).c_str(), spread, runs);
  }
  if (only.empty() || only == "flat") benchTree("one folder", flat, runs);
  if (only.empty() || only == "archive") benchArchive(dir);
  if (!keep) fs::remove_all(dir);
  return 0;
}
