// In-process timings of the fixity re-check and of bag validation, ingestion left out of the
// clock (best of three runs each):
//   fixity_bench fixity DIR SLOW OTHER
//     adds DIR, times the OTHER and then the SLOW checksum job, then the fixity job that
//     re-checks both; prints the times and the ratio of the fixity job to the SLOW job alone
//     (and to the two checksum jobs, which read every file twice)
//   fixity_bench reads DIR A B
//     adds DIR, stores its A and B checksums, then re-checks both; prints the bytes the process
//     read during the re-check against the bytes of the files (one read per file gives 1.00)
//   fixity_bench bag BAG ALGORITHM
//     times the bag validation job over the bag at BAG and the ALGORITHM checksum job over
//     BAG/data (the manifest's checksums computed by the same engine); prints both and their
//     ratio
//   fixity_bench validate BAG
//     one validation of the bag, for timing the whole process against other tools
#include <chrono>
#include <ctime>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "common/job_progress.h"
#include "jobs/job.h"
#include "memstore/memstore.h"
#include "store/add_path.h"

using namespace sorrelby;
using bench::checksumType;
using bench::fail;

namespace {

double cpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Wall-clock and processor seconds (all threads) of one call. On a busy machine the
// processor time is the steadier measure of the work done.
struct Times {
  double wall = 1e9, cpu = 1e9;
  void Best(const Times& o) {
    wall = std::min(wall, o.wall);
    cpu = std::min(cpu, o.cpu);
  }
};

template <class F>
Times timed(F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  double c0 = cpuNow();
  f();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
          cpuNow() - c0};
}

// Bytes this process has read so far through read and pread, every thread counted.
int64_t bytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

int64_t bytesUnder(const std::string& dir) {
  int64_t total = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) total += static_cast<int64_t>(e.file_size());
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "fixity" && argc == 5) {
    Times slow, other, fixity;
    for (int run = 0; run < 3; ++run) {
      MemStore store;
      if (Error e = AddPath(argv[2], store)) return fail("add", e);
      Error err;
      other.Best(timed([&] { err = jobs::Job(checksumType(argv[4]), nullptr, "", store); }));
      if (err) return fail("other", err);
      slow.Best(timed([&] { err = jobs::Job(checksumType(argv[3]), nullptr, "", store); }));
      if (err) return fail("checksum", err);
      JobProgress progress;
      fixity.Best(timed([&] { err = jobs::Job(v1::JOB_TYPE_FIXITY, nullptr, "", store, progress); }));
      if (err) return fail("fixity", err);
    }
    std::printf("checksum %s alone %.3f s (cpu %.3f s), %s alone %.3f s (cpu %.3f s); fixity of "
                "both %.3f s (cpu %.3f s); %.2fx the two jobs; ratio %.2fx (cpu %.2fx)\n",
                argv[3], slow.wall, slow.cpu, argv[4], other.wall, other.cpu, fixity.wall,
                fixity.cpu, fixity.wall / (slow.wall + other.wall), fixity.wall / slow.wall,
                fixity.cpu / slow.cpu);
    return 0;
  }
  if (mode == "reads" && argc == 5) {
    MemStore store;
    if (Error e = AddPath(argv[2], store)) return fail("add", e);
    for (const char* label : {argv[3], argv[4]}) {
      if (Error e = jobs::Job(checksumType(label), nullptr, "", store)) return fail(label, e);
    }
    JobProgress progress;
    int64_t before = bytesRead();
    if (Error e = jobs::Job(v1::JOB_TYPE_FIXITY, nullptr, "", store, progress))
      return fail("fixity", e);
    int64_t read = bytesRead() - before;
    int64_t payload = bytesUnder(argv[2]);
    std::printf("read %lld bytes for %lld bytes of files; ratio %.3fx\n",
                static_cast<long long>(read), static_cast<long long>(payload),
                static_cast<double>(read) / static_cast<double>(std::max<int64_t>(payload, 1)));
    return 0;
  }
  if (mode == "bag" && argc == 4) {
    Times bag, sum;
    for (int run = 0; run < 3; ++run) {
      MemStore empty;
      Error err;
      JobProgress progress;
      bag.Best(timed([&] { err = jobs::Job(v1::JOB_TYPE_BAG_VALIDATE, nullptr, argv[2], empty, progress); }));
      if (err) return fail("bag", err);
      MemStore store;
      if (Error e = AddPath(std::string(argv[2]) + "/data", store)) return fail("add", e);
      sum.Best(timed([&] { err = jobs::Job(checksumType(argv[3]), nullptr, "", store); }));
      if (err) return fail("checksum", err);
    }
    std::printf("checksum %s job %.3f s (cpu %.3f s); bag validation %.3f s (cpu %.3f s); "
                "ratio %.2fx (cpu %.2fx)\n",
                argv[3], sum.wall, sum.cpu, bag.wall, bag.cpu, bag.wall / sum.wall,
                bag.cpu / sum.cpu);
    return 0;
  }
  if (mode == "validate" && argc == 3) {
    MemStore empty;
    JobProgress progress;
    if (Error e = jobs::Job(v1::JOB_TYPE_BAG_VALIDATE, nullptr, argv[2], empty, progress))
      return fail("bag", e);
    return 0;
  }
  std::fprintf(stderr, "usage: fixity_bench fixity DIR SLOW OTHER | reads DIR A B | bag BAG ALGORITHM | "
               "validate BAG\n");
  return 2;
}
