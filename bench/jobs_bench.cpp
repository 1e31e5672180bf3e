// In-process timings of jobs, ingestion left out of the clock:
//   jobs_bench checksum LABEL DIR   adds DIR, runs the checksum job over the input graph
//   jobs_bench identify - DIR       adds DIR, runs format identification over the input graph
//   jobs_bench commit SRC OUT       adds SRC, links all of it to the output graph, commits to OUT
// Prints the job's wall-clock seconds.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "jobs/job.h"
#include "memstore/memstore.h"
#include "store/add_path.h"

using namespace sorrelby;
using bench::checksumType;
using bench::fail;
using bench::timed;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: jobs_bench checksum LABEL DIR | identify - DIR | commit SRC OUT\n");
    return 2;
  }
  std::string mode = argv[1];
  MemStore store;
  if (mode == "checksum" || mode == "identify") {
    if (Error e = AddPath(argv[3], store)) return fail("add", e);
    v1::JobType job = mode == "identify" ? v1::JOB_TYPE_SIEGFRIED : checksumType(argv[2]);
    Error err;
    double s = timed([&] { err = jobs::Job(job, nullptr, "", store); });
    if (err) return fail(mode, err);
    std::printf("%.3f\n", s);
    return 0;
  }
  if (mode == "commit") {
    if (Error e = AddPath(argv[2], store)) return fail("add", e);
    bench::linkBelowForCommit(store, INPUT_GRAPH, argv[3]);
    Error err;
    double s = timed([&] { err = jobs::Job(v1::JOB_TYPE_COMMIT, nullptr, "", store); });
    if (err) return fail("commit", err);
    std::printf("%.3f\n", s);
    store.WaitVacuum();
    return 0;
  }
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}
