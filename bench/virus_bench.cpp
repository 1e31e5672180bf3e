// In-process timings of the virus scan job, adding content left out of the clock:
//   virus_bench folder DB DIR   adds DIR, scans every file with the signatures in DB
//   virus_bench zip DB ARCHIVE  adds ARCHIVE, unpacks it, scans the archive and every entry
//   virus_bench zip-file DB ARCHIVE  adds ARCHIVE, scans the archive file alone (as clamscan does)
// Prints the peak resident memory on standard error and the job's wall-clock seconds (engine
// loading included) on standard output.
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "config/config.h"
#include "jobs/job.h"
#include "memstore/memstore.h"
#include "store/add_path.h"
#include "virusscan/scan_job.h"

using namespace sorrelby;
namespace fs = std::filesystem;

using bench::fail;
using bench::timed;

int main(int argc, char** argv) {
  std::string mode = argc == 4 ? argv[1] : "";
  if (mode != "folder" && mode != "zip" && mode != "zip-file") {
    std::fprintf(stderr, "usage: virus_bench folder|zip|zip-file DB PATH\n");
    return 2;
  }
  std::string path = fs::absolute(argv[3]).string();
  std::string cache = path + ".cache";
  fs::remove_all(cache);
  fs::create_directories(cache);
  config::SetCacheDir(cache);
  MemStore store;
  if (Error e = AddPath(path, store)) return fail("add", e);
  if (mode == "zip") {
    if (Error e = jobs::Job(v1::JOB_TYPE_UNARCHIVE, nullptr, "", store)) return fail("unpack", e);
  }
  JobProgress progress;
  Error err;
  double s = timed([&] { err = virusscan::VirusScan(store, nullptr, argv[2], progress); });
  fs::remove_all(cache);
  if (err) return fail("scan", err);
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  std::fprintf(stderr, "peak resident %.0f MiB; %s\n", ru.ru_maxrss / 1024.0,
               progress.Read().summary.c_str());
  std::printf("%.3f\n", s);
  return 0;
}
