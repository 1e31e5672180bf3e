// Workspace files with a large workspace:
//
//   workspace_file_bench [--n N] [--dir DIR] [--no-kill]
//
// Makes N empty files (default 1,000,000; 1,000 per folder) under DIR (default a new folder in
// the temporary folder, removed at the end), adds them as the path walk does, gives every file
// a sha256 checksum and a format identification as the jobs write them, then:
//   save     : the whole workspace to a file (target <= 3 s) and its size per record
//              (target <= 200 bytes)
//   open     : into a fresh store, with the stat of every source file (target <= 4 s)
//   autosave : the write after one edit (target <= 50 ms of server time), and the longest an
//              edit sent meanwhile waited
//   kill -9  : how many seconds of edits an autosaving server killed mid-edit loses (left out
//              with --no-kill)
//
// Save and open print CPU time (user + system) beside wall time.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "memstore/memstore.h"
#include "store/add_path.h"
#include "workspacefile/workspace_file.h"

using namespace sorrelby;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// CPU seconds (user + system) of the whole process so far: the machine is shared, so wall
// time alone says little.
double cpuNow() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return secs(u.ru_utime) + secs(u.ru_stime);
}

struct Format {
  const char* id;
  const char* name;
  const char* version;
  const char* mime;
  const char* cls;
  const char* basis;
};

constexpr Format kFormats[] = {
    {"fmt/40", "Microsoft Word Document", "97-2003", "application/msword", "Word Processing",
     "extension match doc; container name CompObj with name only"},
    {"fmt/276", "Acrobat PDF 1.7 - Portable Document Format", "1.7", "application/pdf", "Page Description",
     "extension match pdf; byte match at [[0 8] [183 5]]"},
    {"fmt/43", "JPEG File Interchange Format", "1.01", "image/jpeg", "Image (Raster)",
     "extension match jpg; byte match at [[0 14] [20 2]]"},
    {"x-fmt/111", "Plain Text File", "", "text/plain", "Text (Unstructured)", "extension match txt; text match ASCII"},
    {"fmt/353", "Tagged Image File Format", "", "image/tiff", "Image (Raster)", "extension match tif; byte match at 0, 4"},
};

Meta checksum(int i) {
  char hex[65];
  uint64_t x = 0x9E3779B97F4A7C15ull * (i + 1);
  for (int k = 0; k < 64; ++k) {
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    hex[k] = "0123456789abcdef"[x & 15];
  }
  hex[64] = 0;
  const std::string ns(SorrelbyNamespace);
  return Meta(ns, "checksum", "",
              {Meta(ns, "algorithm", "sha256"), Meta(ns, "hash", hex),
               Meta(ns, "calculated_at", "2026-12-17T14:0" + std::to_string(i % 10) + ":12+01:00")});
}

Meta identification(int i) {
  const Format& f = kFormats[i % (sizeof kFormats / sizeof kFormats[0])];
  Meta node("siegfried", "identification", "",
            {Meta("pronom", "id", f.id), Meta("pronom", "format", f.name), Meta("pronom", "version", f.version),
             Meta("pronom", "mime", f.mime), Meta("pronom", "class", f.cls), Meta("pronom", "basis", f.basis),
             Meta("pronom", "warning", "")});
  return Meta(std::string(SorrelbyNamespace), "format_identification", "",
              {Meta("siegfried", "signature_details", "DROID_SignatureFile_V120.xml; container-signature-20240715.xml"),
               Meta("siegfried", "version", "1.11.4"), Meta("siegfried", "identifications", "", {node})});
}

void makeFiles(const std::string& root, int n) {
  for (int i = 0; i < n; ++i) {
    std::string folder = root + "/f" + std::to_string(i / 1000);
    if (i % 1000 == 0) fs::create_directories(folder);
    std::string p = folder + "/file" + std::to_string(i) + ".txt";
    int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
}

// A server that autosaves while edits keep coming (one every 10 ms, each the time it was made)
// is killed with SIGKILL; the file then holds the edits up to some moment before the kill:
// prints how long before, for a few kill times.
void lostEdits(MemStore& store, const std::string& file, const std::string& recovery) {
  v1::FieldPath path;
  auto* e = path.add_entries();
  e->set_namespace_("sorrelby");
  e->set_name("note");
  double worst = 0;
  for (int killAfterMs : {3100, 4700, 6300, 8900}) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_t pid = ::fork();
    if (pid == 0) {
      wsfile::WorkspaceFiles wf(store, recovery);
      JobProgress p;
      if (wf.Open(file, p)) _exit(1);
      wf.SetAutosave(true);
      (void)!::write(ready[1], "x", 1);
      v1::Field f;
      f.set_namespace_("sorrelby");
      f.set_name("note");
      for (;;) {
        f.set_value(std::to_string(Clock::now().time_since_epoch().count()));
        store.UpdateField(3, &path, true, f);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    char c;
    if (::read(ready[0], &c, 1) != 1) return;
    ::close(ready[0]);
    ::close(ready[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs));
    const auto killed = Clock::now();
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    MemStore after;
    wsfile::WorkspaceFiles wf(after, recovery);
    JobProgress p;
    if (Error err = wf.Open(file, p)) {
      std::printf("after kill -9 at %d ms: the file does not open: %s\n", killAfterMs, err.text().c_str());
      continue;
    }
    std::string v;
    for (const Meta& m : after.Get(3).metadata) {
      if (SymText(m.name) == "note") v = m.value;
    }
    const double lost =
        v.empty() ? killAfterMs / 1000.0
                  : std::chrono::duration<double>(killed - Clock::time_point(Clock::duration(std::stoll(v)))).count();
    worst = std::max(worst, lost);
    std::printf("kill -9 %4d ms into editing: the file holds the edits up to %5.2f s before the kill\n",
                killAfterMs, lost);
  }
  std::printf("edits lost by a kill -9: at most %.2f s measured (bound: %lld ms delay + one write)\n", worst,
              static_cast<long long>(wsfile::kAutosaveDelay.count()));
}

}  // namespace

int main(int argc, char** argv) {
  int n = 1000000;
  std::string dir;
  bool killTest = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-kill") == 0) killTest = false;
  }
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--n") == 0) n = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
  }
  bool own = dir.empty();
  if (own) {
    std::string pattern = (fs::temp_directory_path() / "wsfile_bench_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    dir = pattern;
  }
  const std::string src = dir + "/src", file = dir + "/bench.sorrelby";
  auto t = Clock::now();
  if (!fs::exists(src)) makeFiles(src, n);
  std::printf("made %d files in %.1f s\n", n, since(t));

  MemStore store;
  t = Clock::now();
  if (Error err = AddPath(src, store)) {
    std::fprintf(stderr, "add: %s\n", err.text().c_str());
    return 1;
  }
  int files = 0;
  for (int32_t id = 3; id < store.Size(); ++id) {
    store.Mutate(id, [&](Record& r) {
      if (r.typ != v1::RECORD_TYPE_FILE) return;
      r.metadata.push_back(checksum(files));
      r.metadata.push_back(identification(files));
      ++files;
    });
  }
  const int records = store.Size() - 3;
  std::printf("workspace of %d records (%d files) with checksums and formats in %.1f s\n", records, files, since(t));

  {
    wsfile::WorkspaceFiles wf(store, dir + "/recovery.sorrelby");
    JobProgress p;
    t = Clock::now();
    double cpu = cpuNow();
    if (Error err = wf.Save(file, p)) {
      std::fprintf(stderr, "save: %s\n", err.text().c_str());
      return 1;
    }
    double secs = since(t);
    cpu = cpuNow() - cpu;
    const double perRecord = static_cast<double>(fs::file_size(file)) / records;
    std::printf("save %d records            %6.2f s     (target <= 3 s: %s)  cpu %.2f s\n", records,
                secs, secs <= 3.0 ? "met" : "MISSED", cpu);
    std::printf("file size per record       %6.0f bytes (target <= 200: %s)\n", perRecord,
                perRecord <= 200 ? "met" : "MISSED");

    // Autosave after one edit, with edits sent meanwhile timed.
    wf.SetAutosave(true);
    v1::FieldPath path;
    auto* e = path.add_entries();
    e->set_namespace_("sorrelby");
    e->set_name("note");
    v1::Field f;
    f.set_namespace_("sorrelby");
    f.set_name("note");
    double worst = 0, best = 1e9;
    double waitWorst = 0;
    for (int round = 0; round < 5; ++round) {
      f.set_value("edit " + std::to_string(round));
      store.UpdateField(3 + round * 7, &path, true, f);
      std::atomic<bool> stop{false};
      std::thread editor([&] {
        int k = 0;
        while (!stop.load()) {
          auto s = Clock::now();
          store.UpdateField(4 + (k++ % 100), &path, true, f);
          waitWorst = std::max(waitWorst, since(s));
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
      });
      t = Clock::now();
      wf.AutosaveNow();
      double secs = since(t);
      stop = true;
      editor.join();
      worst = std::max(worst, secs);
      best = std::min(best, secs);
    }
    std::printf("autosave after one edit    %6.1f ms best, %.1f ms worst (target <= 50 ms: %s); "
                "longest edit meanwhile %.1f ms\n",
                best * 1000, worst * 1000, worst <= 0.05 ? "met" : "MISSED", waitWorst * 1000);
    wf.SetAutosave(false);
  }

  MemStore back;
  {
    wsfile::WorkspaceFiles wf(back, dir + "/recovery2.sorrelby");
    JobProgress p;
    t = Clock::now();
    double cpu = cpuNow();
    if (Error err = wf.Open(file, p)) {
      std::fprintf(stderr, "open: %s\n", err.text().c_str());
      return 1;
    }
    double secs = since(t);
    cpu = cpuNow() - cpu;
    std::printf("open %d records            %6.2f s     (target <= 4 s: %s)  cpu %.2f s  [%s]\n",
                records, secs, secs <= 4.0 ? "met" : "MISSED", cpu, p.Read().summary.c_str());
  }
  if (killTest) lostEdits(back, file, dir + "/recovery3.sorrelby");
  if (own) fs::remove_all(dir);
  return 0;
}
