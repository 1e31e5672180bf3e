#pragma once
// Several checksums of one stream from a single read: the fixity re-check and the bag
// validator verify every algorithm a file carries while reading its bytes once. Algorithms
// are named by the checksum labels of hasher.h ("SHA256", "MD5", ...), the one list of them.
//
// A DigestReader is not shared between threads: each worker keeps its own, which keeps its
// read buffer and hash states from one file to the next.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/job_progress.h"
#include "hashing/hasher.h"
#include "store/read_closer.h"

namespace sorrelby::jobs {

class DigestReader {
 public:
  DigestReader();

  // The lower-case hex digests of the whole stream, one per label in `labels` order, or the
  // read error. Labels that hasher.h does not know give an empty digest. Each block read is
  // added to `progress`'s bytes when given.
  Result<std::vector<std::string>> Digest(ReadCloser& in, const std::vector<std::string>& labels,
                                          JobProgress* progress = nullptr);

 private:
  Hasher* hasherFor(const std::string& label);

  std::vector<char> buf_;
  // One state per label met so far; HexFinal leaves each ready for the next stream.
  std::vector<std::pair<std::string, std::unique_ptr<Hasher>>> hashers_;
};

// True when hasher.h can compute this label.
bool KnownChecksum(const std::string& label);

}  // namespace sorrelby::jobs
