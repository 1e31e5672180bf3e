/*
 * Checks the generator from the outside: text form, version and variant bits, time order, node
 * choice and the search for a hardware address. The time tests take the stamps apart again and
 * compare them with the system clock, while the address tests use a temporary directory laid out
 * like the network one. Passing the node to the constructor keeps results independent of the
 * machine's own interfaces.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>

#include "identifiers/uuid.h"
#include "testing/server_process.h"

namespace sorrelby::jobs {
namespace {

const std::regex kCanonical("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");

// Reads n bytes from index from as one number, first byte highest; n must be at most 8 to fit the
// result.
uint64_t bigEndian(const UuidBytes& u, int from, int n) {
  uint64_t v = 0;
  for (int i = from; i < from + n; ++i) v = v << 8 | u[i];
  return v;
}

uint64_t nowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

TEST(Uuid, VersionsAndVariantInCanonicalForm) {
  UuidGenerator gen;
  for (int version : {4, 6, 7}) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
      Result<UuidBytes> u = version == 4 ? gen.V4() : version == 6 ? gen.V6() : gen.V7();
      ASSERT_TRUE(u) << u.err.text();
      std::string text = FormatUuid(u.value);
      EXPECT_TRUE(std::regex_match(text, kCanonical)) << text;
      EXPECT_EQ(u.value[6] >> 4, version) << text;
      EXPECT_EQ(u.value[8] & 0xc0, 0x80) << text;  // RFC 9562 variant
      seen.insert(text);
    }
    // A repeated value would leave the set smaller than the 200 generated.
    EXPECT_EQ(seen.size(), 200u) << "version " << version;
  }
}

// A thousand calls in a tight loop can meet the same clock reading, so this also exercises the
// step past the last stamp.
TEST(Uuid, TimeOrderedVersionsCarryTheTimeAndRise) {
  UuidGenerator gen(std::array<uint8_t, 6>{0x02, 0x42, 0xac, 0x11, 0x00, 0x02});
  uint64_t before = nowMs();
  std::string last6, last7;
  for (int i = 0; i < 1000; ++i) {
    UuidBytes u6 = gen.V6().value, u7 = gen.V7().value;
    std::string t6 = FormatUuid(u6), t7 = FormatUuid(u7);
    EXPECT_GT(t6, last6);  // byte order equals time order for both versions
    EXPECT_GT(t7, last7);
    last6 = t6;
    last7 = t7;
    if (i == 0) {
      // v6: 60-bit Gregorian 100-ns time in time_high, time_mid, time_low.
      uint64_t ticks = bigEndian(u6, 0, 6) << 12 | (bigEndian(u6, 6, 2) & 0x0fff);
      // There are 10000 ticks of 100 ns in a millisecond. Taking off the Gregorian offset first
      // puts the value on the Unix scale of nowMs.
      uint64_t ms6 = (ticks - 0x01B21DD213814000ULL) / 10000;
      EXPECT_NEAR(static_cast<double>(ms6), static_cast<double>(before), 2000);
      // The node is the last 12 digits, which start at character 24 after 20 digits and 4 dashes.
      EXPECT_EQ(t6.substr(24), "0242ac110002");  // the node given
      // v7: 48-bit Unix milliseconds.
      EXPECT_NEAR(static_cast<double>(bigEndian(u7, 0, 6)), static_cast<double>(before), 2000);
    }
  }
}

TEST(Uuid, RandomNodeHasTheMulticastBit) {
  UuidGenerator gen(std::nullopt);
  UuidBytes u = gen.V6().value;
  // Byte 10 is the first byte of the node, where the multicast bit is the lowest bit.
  EXPECT_EQ(u[10] & 0x01, 0x01);
  EXPECT_EQ(gen.V6().value[10], u[10]);  // one node for the generator's life
}

TEST(Uuid, HardwareAddressSkipsLoopbackZeroAndMalformed) {
  testing::TempDir net;
  net.Write("lo/address", "00:00:00:00:00:00\n");
  net.Write("a0/address", "00:00:00:00:00:00\n");
  net.Write("b1/address", "80:00:00:00:00:00:00:00:fe:80:00:00:00:00:00:00:02:00:5e:10\n");
  net.Write("c2/address", "52:54:00:AB:cd:01\n");
  net.Write("d3/address", "02:00:00:00:00:09\n");
  auto mac = HardwareAddress(net.path());
  ASSERT_TRUE(mac.has_value());
  // In name order a0 is all zero and b1 has 20 bytes, so c2 is the first usable one and d3 is not
  // reached. The mixed-case digits are read as well.
  EXPECT_EQ(*mac, (std::array<uint8_t, 6>{0x52, 0x54, 0x00, 0xab, 0xcd, 0x01}));

  testing::TempDir none;
  none.Write("lo/address", "00:00:00:00:00:00\n");
  EXPECT_FALSE(HardwareAddress(none.path()).has_value());
  // A directory that does not exist gives the same empty result as one with only loopback.
  EXPECT_FALSE(HardwareAddress(none.path() + "/missing").has_value());
}

}  // namespace
}  // namespace sorrelby::jobs
