/*
 * Decompresses gzip data pulled from a caller's source. Read alternates between refilling the
 * input buffer in State and inflating from it until at least one byte is out, and gzip members
 * that follow one another read as one stream. A fault stays: later reads that ask for bytes return
 * it again.
 */
#include "store/gzip_stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace sorrelby {

namespace {
constexpr size_t kInput = 1 << 16;
constexpr unsigned char kMagic0 = 0x1f, kMagic1 = 0x8b;
}  // namespace

struct GzipStream::State {
  Source source;
  z_stream z{};
  bool inited = false;
  std::vector<unsigned char> in = std::vector<unsigned char>(kInput);
  bool sourceEnded = false;
  bool memberEnded = false;
  bool done = false;
  Error fault;

  ~State() {
    if (inited) inflateEnd(&z);
  }

  // Keeps the bytes not yet used and reads more after them.
  void refill() {
    // The unused bytes can overlap their new place at the front, hence memmove and not memcpy.
    if (z.avail_in > 0 && z.next_in != in.data()) std::memmove(in.data(), z.next_in, z.avail_in);
    z.next_in = in.data();
    // Read refills only with fewer than two bytes left, so there is room to ask for, and an answer
    // of 0 can only mean the end.
    Result<size_t> got = source(in.data() + z.avail_in, in.size() - z.avail_in);
    if (!got) {
      fault = got.err;
      return;
    }
    if (got.value == 0) sourceEnded = true;
    z.avail_in += static_cast<uInt>(got.value);
  }

  void damaged(const char* why) {
    fault = Error(std::string("damaged or truncated compressed data: ") + why);
  }
};

GzipStream::GzipStream(Source source) : s_(std::make_unique<State>()) {
  s_->source = std::move(source);
  s_->z.next_in = s_->in.data();
  // 15 window bits, +16: gzip framing only, its CRC and length checked.
  s_->inited = inflateInit2(&s_->z, 15 + 16) == Z_OK;
  if (!s_->inited) s_->fault = Error("cannot start gzip decompression: out of memory");
}

GzipStream::~GzipStream() = default;

bool GzipStream::HasMagic(const void* bytes, size_t n) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  return n >= 2 && p[0] == kMagic0 && p[1] == kMagic1;
}

const Error& GzipStream::Fault() const { return s_->fault; }

Result<size_t> GzipStream::Read(void* out, size_t n) {
  State& s = *s_;
  if (n == 0) return size_t{0};
  s.z.next_out = static_cast<Bytef*>(out);
  // zlib counts in uInt, so a larger request is cut to 1 GiB and gets a short read.
  s.z.avail_out = static_cast<uInt>(std::min<size_t>(n, 1u << 30));
  const uInt room = s.z.avail_out;
  // Ends as soon as any byte is out. A fault found in the same step as some output therefore waits
  // for the next Read, and the good bytes are delivered first.
  while (s.z.avail_out == room) {
    if (s.fault) return s.fault;
    if (s.done) return size_t{0};
    if (s.memberEnded) {
      // Another member follows only if it starts with the magic; anything else after a whole
      // member (padding, say) is not data.
      if (s.z.avail_in < 2 && !s.sourceEnded) {
        s.refill();
        continue;
      }
      if (!HasMagic(s.z.next_in, s.z.avail_in)) {
        s.done = true;
        continue;
      }
      inflateReset(&s.z);
      s.memberEnded = false;
    }
    if (s.z.avail_in == 0) {
      if (s.sourceEnded) {
        s.damaged("the data ends early");
        continue;
      }
      s.refill();
      continue;
    }
    int r = inflate(&s.z, Z_NO_FLUSH);
    if (r == Z_STREAM_END) {
      s.memberEnded = true;
    } else if (r != Z_OK && !(r == Z_BUF_ERROR && s.z.avail_in == 0)) {
      s.damaged(s.z.msg != nullptr ? s.z.msg : "cannot decompress");
    }
  }
  return static_cast<size_t>(room - s.z.avail_out);
}

}  // namespace sorrelby
