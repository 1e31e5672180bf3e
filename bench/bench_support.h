#pragma once
// What the benchmark programs share: an error line, a wall-clock timer, the checksum labels of
// the cases, and an output tree made of everything below one input record.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/error.h"
#include "store/store.h"

namespace sorrelby::bench {

inline int fail(const std::string& what, const Error& e) {
  std::fprintf(stderr, "%s: %s\n", what.c_str(), e.text().c_str());
  return 1;
}

// Seconds of wall-clock time that `f` took.
template <class F>
double timed(F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The job of a checksum label as the bench cases name them (SHA256 when none matches).
inline v1::JobType checksumType(const std::string& label) {
  if (label == "SHA512") return v1::JOB_TYPE_SHA512;
  if (label == "SHA1") return v1::JOB_TYPE_SHA1;
  if (label == "MD5") return v1::JOB_TYPE_MD5;
  if (label == "CRC") return v1::JOB_TYPE_CRC;
  if (label == "blake2b-256") return v1::JOB_TYPE_BLAKE256;
  if (label == "blake2b-512") return v1::JOB_TYPE_BLAKE512;
  if (label == "XXH64") return v1::JOB_TYPE_XX64;
  return v1::JOB_TYPE_SHA256;
}

// Links every record below the input record `top` into the root of the output tree and sets
// the output location, so that a commit writes them to `location`.
inline void linkBelowForCommit(Store& store, int32_t top, const std::string& location) {
  std::vector<int32_t> ids;
  store.WalkRead(top, v1::GRAPH_TYPE_INPUT, [&](const Record&, int32_t id, int depth) {
    if (depth > 0) ids.push_back(id);
    return Error();
  });
  store.LinkRecords(v1::GRAPH_TYPE_OUTPUT, v1::GRAPH_TYPE_INPUT, -1, ids);
  v1::Field loc;
  loc.set_namespace_("sorrelby");
  loc.set_name("output_location");
  loc.set_value(location);
  store.UpdateField(OUTPUT_GRAPH, nullptr, true, loc);
}

}  // namespace sorrelby::bench
