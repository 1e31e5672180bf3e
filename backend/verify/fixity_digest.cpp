/*
 * Computes several digests while reading a stream once. Digest finds a hash state for each label,
 * feeds every block to each distinct state and then finishes them. Buffer and states are kept for
 * the next stream, so every way out has to finish the states it fed, or old bytes would enter the
 * next digest.
 */
#include "verify/fixity_digest.h"

#include <fcntl.h>

#include <map>
#include <mutex>

namespace sorrelby::jobs {
namespace {

constexpr size_t kReadBlock = 1 << 20;

}  // namespace

DigestReader::DigestReader() : buf_(kReadBlock) {}

bool KnownChecksum(const std::string& label) {
  // Asked for every checksum of every record: remember the answers rather than building a
  // hasher each time.
  static std::mutex mu;
  static std::map<std::string, bool, std::less<>> known;
  // Held while a hasher is built too, so threads asking together do not race on the map. Unknown
  // labels are remembered as well.
  std::lock_guard lock(mu);
  auto it = known.find(label);
  if (it == known.end()) it = known.emplace(label, NewHasher(label) != nullptr).first;
  return it->second;
}

Hasher* DigestReader::hasherFor(const std::string& label) {
  for (auto& [l, h] : hashers_)
    if (l == label) return h.get();
  std::unique_ptr<Hasher> h = NewHasher(label);
  if (!h) return nullptr;
  // Digest holds plain pointers to earlier states while this list grows. They stay valid because
  // the list moves the owning pointers and not the hashers.
  hashers_.emplace_back(label, std::move(h));
  return hashers_.back().second.get();
}

Result<std::vector<std::string>> DigestReader::Digest(ReadCloser& in,
                                                      const std::vector<std::string>& labels,
                                                      JobProgress* progress) {
  std::vector<Hasher*> active(labels.size());
  for (size_t i = 0; i < labels.size(); ++i) active[i] = hasherFor(labels[i]);
  // Two labels naming one algorithm share a state: feeding it twice would spoil both.
  for (size_t i = 0; i < active.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (active[j] == active[i]) active[i] = nullptr;

  // Streams without a descriptor give a negative number and go without the read-ahead hint.
  if (int fd = in.Fd(); fd >= 0) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  for (;;) {
    Result<size_t> n = in.Read(buf_.data(), buf_.size());
    if (!n) {
      for (Hasher* h : active)
        if (h) h->HexFinal();  // drop the partial state
      return n.err;
    }
    if (n.value == 0) break;
    for (Hasher* h : active)
      if (h) h->Update(buf_.data(), n.value);
    if (progress) progress->AddBytesDone(static_cast<int64_t>(n.value));
  }
  std::vector<std::string> out(labels.size());
  for (size_t i = 0; i < labels.size(); ++i) {
    if (active[i]) {
      out[i] = active[i]->HexFinal();
    } else {
      // For MD5, SHA256, MD5 the third state was cleared above, so its digest is copied from the
      // first. An unknown label finds only empty texts to copy and stays empty.
      for (size_t j = 0; j < i; ++j)
        if (labels[j] == labels[i]) out[i] = out[j];
    }
  }
  return out;
}

}  // namespace sorrelby::jobs
