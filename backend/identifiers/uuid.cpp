/*
 * Generates UUIDs of three versions and finds the hardware address that version 6 uses as its
 * node. Version 4 is random apart from its fixed bits, while versions 6 and 7 put the clock in the
 * leading bytes so that byte order follows time. Each of these two keeps its last time stamp in
 * the generator, under one mutex, and steps past it if the clock has not advanced. The clock
 * sequence and any random node are drawn once, at the first version 6 call. Failure to get random
 * bytes is returned as an error.
 */
#include "identifiers/uuid.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace sorrelby::jobs {
namespace {

Error randomBytes(void* buf, size_t n) {
  auto* p = static_cast<uint8_t*>(buf);
  while (n > 0) {
    // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
    // moves on by what arrived and retries on EINTR. Other errors end the call.
    ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Error(std::string("error generating uuid, got ") + std::strerror(errno));
    }
    p += got;
    n -= static_cast<size_t>(got);
  }
  return Error();
}

// This is the wall clock, which can be set back, so callers must not assume that two readings
// rise.
uint64_t nowNanos() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

// The version takes the high half of byte 6 and the variant, binary 10, the top two bits of byte
// 8. For version 4, 0xab in byte 6 becomes 0x4b, and 0xff in byte 8 becomes 0xbf.
void setVersionVariant(UuidBytes& u, uint8_t version) {
  u[6] = static_cast<uint8_t>((u[6] & 0x0f) | (version << 4));
  u[8] = static_cast<uint8_t>((u[8] & 0x3f) | 0x80);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accepts exactly six two-digit groups with colons between them, in either case. Text left over
// after the sixth group is refused, so a longer address, such as a 20-byte one, is not cut down to
// its first six bytes.
std::optional<std::array<uint8_t, 6>> parseMac(const std::string& text) {
  std::array<uint8_t, 6> mac{};
  size_t pos = 0;
  for (int i = 0; i < 6; ++i) {
    if (pos + 2 > text.size()) return std::nullopt;
    int hi = hexValue(text[pos]), lo = hexValue(text[pos + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    mac[i] = static_cast<uint8_t>(hi << 4 | lo);
    pos += 2;
    if (i < 5) {
      if (pos >= text.size() || text[pos] != ':') return std::nullopt;
      ++pos;
    }
  }
  if (pos != text.size()) return std::nullopt;
  return mac;
}

}  // namespace

std::string FormatUuid(const UuidBytes& u) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < u.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 split the 32 digits into 8-4-4-4-12, which makes the 36
    // characters reserved above.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += digits[u[i] >> 4];
    out += digits[u[i] & 0xf];
  }
  return out;
}

std::optional<std::array<uint8_t, 6>> HardwareAddress(const std::string& netDir) {
  std::error_code ec;
  std::vector<std::string> names;
  // The error-code overloads keep a missing directory from throwing: the loop does not run, and
  // the result is no address.
  for (auto it = std::filesystem::directory_iterator(netDir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  // Directory order is unspecified; sorting makes the choice the same each time for the same set
  // of interfaces.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    if (name == "lo") continue;
    std::ifstream in(netDir + "/" + name + "/address");
    std::string line;
    if (!in || !std::getline(in, line)) continue;
    auto mac = parseMac(line);
    if (!mac) continue;
    if (std::all_of(mac->begin(), mac->end(), [](uint8_t b) { return b == 0; })) continue;
    return mac;
  }
  return std::nullopt;
}

UuidGenerator::UuidGenerator() : UuidGenerator(HardwareAddress()) {}

UuidGenerator::UuidGenerator(std::optional<std::array<uint8_t, 6>> node) {
  if (node) {
    node_ = *node;
    hwNode_ = true;
  }
}

// The caller must hold the mutex. If no random bytes can be had, ready_ stays false and the next
// call tries again.
Error UuidGenerator::initRandomParts() {
  if (ready_) return Error();
  uint8_t seed[8];
  if (Error e = randomBytes(seed, sizeof seed)) return e;
  // Two of the eight random bytes give the 14-bit clock sequence; the other six are used only when
  // there is no hardware node.
  clockSeq_ = static_cast<uint16_t>((seed[0] << 8 | seed[1]) & 0x3fff);
  if (!hwNode_) {
    std::memcpy(node_.data(), seed + 2, 6);
    node_[0] |= 0x01;  // multicast bit: marks a node that is not a real hardware address
  }
  ready_ = true;
  return Error();
}

Result<UuidBytes> UuidGenerator::V4() {
  UuidBytes u;
  if (Error e = randomBytes(u.data(), u.size())) return e;
  setVersionVariant(u, 4);
  return u;
}

Result<UuidBytes> UuidGenerator::V6() {
  std::lock_guard lock(mu_);
  if (Error e = initRandomParts()) return e;
  // 100-ns intervals since the start of the Gregorian calendar, 60 bits.
  uint64_t ts = nowNanos() / 100 + 0x01B21DD213814000ULL;
  // Covers two calls within one 100-ns tick and a clock that went back: after 1000, a reading of
  // 998 gives 1001.
  if (ts <= lastV6_) ts = lastV6_ + 1;
  lastV6_ = ts;
  ts &= 0x0FFFFFFFFFFFFFFFULL;
  UuidBytes u;
  // The top 48 of the 60 time bits fill bytes 0 to 5, and the low 12 go beside the version. A time
  // of 0x123456789abcdef gives 12 34 56 78 9a bc, then 6d ef.
  uint64_t high48 = ts >> 12;  // time_high (32) and time_mid (16)
  for (int i = 0; i < 6; ++i) u[i] = static_cast<uint8_t>(high48 >> (40 - 8 * i));
  u[6] = static_cast<uint8_t>(0x60 | ((ts >> 8) & 0x0f));
  u[7] = static_cast<uint8_t>(ts & 0xff);
  u[8] = static_cast<uint8_t>(0x80 | (clockSeq_ >> 8));
  u[9] = static_cast<uint8_t>(clockSeq_ & 0xff);
  std::memcpy(u.data() + 10, node_.data(), 6);
  return u;
}

Result<UuidBytes> UuidGenerator::V7() {
  UuidBytes u;
  // Fills all 16 bytes before taking the lock, so the system call holds up no other thread. The
  // time later overwrites bytes 0 to 7, leaving 62 random bits in the rest.
  if (Error e = randomBytes(u.data(), u.size())) return e;
  std::lock_guard lock(mu_);
  // Unix milliseconds (48 bits) with a 12-bit sub-millisecond fraction in rand_a, so that
  // values from this generator keep rising within one millisecond.
  uint64_t ns = nowNanos();
  uint64_t ms = ns / 1000000;
  // Scales the nanoseconds within the millisecond to 0..4095: 500000 gives 2048 and 999999 gives
  // 4095.
  uint64_t frac = (ns % 1000000) * 4096 / 1000000;
  uint64_t stamp = (ms << 12) | frac;
  if (stamp <= lastV7_) stamp = lastV7_ + 1;
  lastV7_ = stamp;
  // Split again because adding one can carry: a fraction of 4095 rolls over to 0 and moves the
  // milliseconds up by one.
  ms = stamp >> 12;
  frac = stamp & 0xfff;
  for (int i = 0; i < 6; ++i) u[i] = static_cast<uint8_t>(ms >> (40 - 8 * i));
  u[6] = static_cast<uint8_t>(0x70 | (frac >> 8));
  u[7] = static_cast<uint8_t>(frac & 0xff);
  u[8] = static_cast<uint8_t>((u[8] & 0x3f) | 0x80);
  return u;
}

}  // namespace sorrelby::jobs
