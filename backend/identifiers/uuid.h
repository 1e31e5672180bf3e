#pragma once
// UUIDs of versions 4, 6 and 7 (RFC 9562), written in the canonical lower-case
// 8-4-4-4-12 form.
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "common/error.h"

namespace sorrelby::jobs {

using UuidBytes = std::array<uint8_t, 16>;

std::string FormatUuid(const UuidBytes& u);

// The first readable hardware address of a network interface (not loopback, not all zero),
// from /sys/class/net/*/address in name order.
std::optional<std::array<uint8_t, 6>> HardwareAddress(const std::string& netDir = "/sys/class/net");

// One generator per job. Values of versions 6 and 7 from one generator rise strictly.
class UuidGenerator {
 public:
  // The node of version-6 values: the hardware address where one is readable, else 48 random
  // bits with the multicast bit set.
  UuidGenerator();
  explicit UuidGenerator(std::optional<std::array<uint8_t, 6>> node);

  Result<UuidBytes> V4();
  Result<UuidBytes> V6();
  Result<UuidBytes> V7();

  // The node used by V6; without a hardware address it is drawn at the first V6 call.
  const std::array<uint8_t, 6>& Node() const { return node_; }

 private:
  Error initRandomParts();

  std::mutex mu_;
  bool hwNode_ = false;
  bool ready_ = false;
  std::array<uint8_t, 6> node_{};
  uint16_t clockSeq_ = 0;
  uint64_t lastV6_ = 0;  // 100-ns ticks since 1582-10-15
  uint64_t lastV7_ = 0;  // unix milliseconds << 12 | 12-bit sub-millisecond fraction
};

}  // namespace sorrelby::jobs
