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

#include "jobs/job.h"
#include "memstore/memstore.h"
#include "store/add_path.h"

using namespace sorrelby;

namespace {

int fail(const std::string& what, const Error& e) {
  std::fprintf(stderr, "%s: %s\n", what.c_str(), e.text().c_str());
  return 1;
}

v1::JobType checksumType(const std::string& label) {
  if (label == "SHA512") return v1::JOB_TYPE_SHA512;
  if (label == "SHA1") return v1::JOB_TYPE_SHA1;
  if (label == "MD5") return v1::JOB_TYPE_MD5;
  if (label == "CRC") return v1::JOB_TYPE_CRC;
  if (label == "blake2b-256") return v1::JOB_TYPE_BLAKE256;
  if (label == "blake2b-512") return v1::JOB_TYPE_BLAKE512;
  if (label == "XXH64") return v1::JOB_TYPE_XX64;
  return v1::JOB_TYPE_SHA256;
}

template <class F>
double timed(F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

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
    std::vector<int32_t> ids;
    store.WalkRead(INPUT_GRAPH, v1::GRAPH_TYPE_INPUT, [&](const Record&, int32_t id, int depth) {
      if (depth > 0) ids.push_back(id);
      return Error();
    });
    store.LinkRecords(v1::GRAPH_TYPE_OUTPUT, v1::GRAPH_TYPE_INPUT, -1, ids);
    v1::Field loc;
    loc.set_namespace_("sorrelby");
    loc.set_name("output_location");
    loc.set_value(argv[3]);
    store.UpdateField(OUTPUT_GRAPH, nullptr, true, loc);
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
