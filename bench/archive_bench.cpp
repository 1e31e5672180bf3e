// In-process timings of jobs over the entries of one archive (or disk image):
//   archive_bench list ARCHIVE          adds ARCHIVE and unpacks it
//   archive_bench checksum ARCHIVE      adds ARCHIVE, unpacks it, SHA-256 of every entry
//   archive_bench commit ARCHIVE OUT    adds ARCHIVE, unpacks it, commits its entries to OUT
// Prints the seconds of unpacking and of the job. The cache folder is a fresh folder beside
// the archive, removed at the end.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "config/config.h"
#include "jobs/job.h"
#include "memstore/memstore.h"
#include "store/add_path.h"

using namespace sorrelby;
namespace fs = std::filesystem;
using bench::fail;
using bench::timed;

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (!(((mode == "list" || mode == "checksum") && argc == 3) ||
        (mode == "commit" && argc == 4))) {
    std::fprintf(stderr, "usage: archive_bench list|checksum ARCHIVE | commit ARCHIVE OUT\n");
    return 2;
  }
  std::string archive = fs::absolute(argv[2]).string();
  std::string cache = archive + ".cache";
  fs::remove_all(cache);
  fs::create_directories(cache);
  config::SetCacheDir(cache);
  int status = 0;
  {
    MemStore store;
    if (Error e = AddPath(archive, store)) return fail("add", e);
    Error err;
    double unpack = timed([&] { err = jobs::Job(v1::JOB_TYPE_UNARCHIVE, nullptr, "", store); });
    if (err) return fail("unpack", err);
    double job = 0;
    if (mode == "checksum") {
      job = timed([&] { err = jobs::Job(v1::JOB_TYPE_SHA256, nullptr, "", store); });
    } else if (mode == "commit") {
      int32_t top = -1;
      store.WalkRead(INPUT_GRAPH, v1::GRAPH_TYPE_INPUT, [&](const Record& r, int32_t id, int) {
        if (r.path == archive) top = id;
        return Error();
      });
      bench::linkBelowForCommit(store, top, argv[3]);
      job = timed([&] { err = jobs::Job(v1::JOB_TYPE_COMMIT, nullptr, "", store); });
      store.WaitVacuum();
    }
    if (err) {
      status = fail(mode, err);
    } else {
      std::printf("unpack %.3f s, %s %.3f s\n", unpack, mode.c_str(), job);
    }
  }
  fs::remove_all(cache);
  return status;
}
