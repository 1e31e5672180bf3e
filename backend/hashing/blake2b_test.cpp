// BLAKE2b known answers: "abc" from RFC 7693 appendix A; the others are the unkeyed BLAKE2 test
// vectors (input bytes 00 01 02 ...), around the 128-byte block edges where the final block is
// easiest to get wrong.
#include "hashing/blake2b.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hashing/hasher.h"

namespace sorrelby::jobs {
namespace {

std::vector<uint8_t> counting(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i);
  return v;
}

struct Known {
  size_t len;
  const char* b512;
  const char* b256;
};

const Known kKnown[] = {
    {0,
     "786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419d25e1031afee585313896444934eb"
     "04b903a685b1448b755d56f701afe9be2ce",
     "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8"},
    {1,
     "2fa3f686df876995167e7c2e5d74c4c7b6e48f8068fe0e44208344d480f7904c36963e44115fe3eb2a3ac8694c28b"
     "cb4f5a0f3276f2e79487d8219057a506e4b",
     "03170a2e7597b7b7e3d84c05391d139a62b157e78786d8c082f29dcf4c111314"},
    {127,
     "b6292669ccd38d5f01caae96ba272c76a879a45743afa0725d83b9ebb26665b731f1848c52f11972b6644f554c064"
     "fa90780dbbbf3a89d4fc31f67df3e5857ef",
     "f2fe67ff342e21b8f45e8f2e0bcd1d9243245d50ee6c78042e9c491388791c72"},
    {128,
     "2319e3789c47e2daa5fe807f61bec2a1a6537fa03f19ff32e87eecbfd64b7e0e8ccff439ac333b040f19b0c4ddd11"
     "a61e24ac1fe0f10a039806c5dcc0da3d115",
     "c3582f71ebb2be66fa5dd750f80baae97554f3b015663c8be377cfcb2488c1d1"},
    {129,
     "f59711d44a031d5f97a9413c065d1e614c417ede998590325f49bad2fd444d3e4418be19aec4e11449ac1a5720789"
     "8bc57d76a1bcf3566292c20c683a5c4648f",
     "f7f3c46ba2564ff4c4c162da1f5b605f9f1c4aa6a20652a9f9a337c1a2f5b9c9"},
    {255,
     "5b21c5fd8868367612474fa2e70e9cfa2201ffeee8fafab5797ad58fefa17c9b5b107da4a3db6320baaf2c8617d5a"
     "51df914ae88da3867c2d41f0cc14fa67928",
     "1d0850ee9bca0abc9601e9deabe1418fedec2fb6ac4150bd5302d2430f9be943"},
    {256,
     "1ecc896f34d3f9cac484c73f75f6a5fb58ee6784be41b35f46067b9c65c63a6794d3d744112c653f73dd7deb66662"
     "04c5a9bfa5b46081fc10fdbe7884fa5cbf8",
     "39a7eb9fedc19aabc83425c6755dd90e6f9d0c804964a1f4aaeea3b9fb599835"},
    {257,
     "d8bfe068de0b4f9fa876a3f8024eb9f7b0029fd5dcf251199e065cee89e1a282c8dbf0442f2ade7294ac1c6be19b3"
     "88dc990c34d8cb79f5f10c54fa813834fda",
     "45f7f084c30bac7cbae2e1963bc6e6b0d8cb227a12927e97fb941d288fb1f9a3"},
};

TEST(Blake2b, Rfc7693Abc) {
  auto h = NewHasher("blake2b-512");
  h->Update("abc", 3);
  EXPECT_EQ(h->HexFinal(),
            "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5"
            "de4533cc9518d38aa8dbf1925ab92386edd4009923");
}

TEST(Blake2b, KnownAnswersAtBlockEdges) {
  auto b512 = NewHasher("blake2b-512");
  auto b256 = NewHasher("blake2b-256");
  for (const Known& k : kKnown) {
    std::vector<uint8_t> in = counting(k.len);
    b512->Update(in.data(), in.size());
    b256->Update(in.data(), in.size());
    // The same states are reused for every length: Final must leave them fresh.
    EXPECT_EQ(b512->HexFinal(), k.b512) << k.len;
    EXPECT_EQ(b256->HexFinal(), k.b256) << k.len;
  }
}

// Every way of cutting 256 bytes into three pieces (empty pieces included) gives the one answer:
// a block that fills the buffer exactly must wait, as it may be the last one.
TEST(Blake2b, AnySplitOfTheInputGivesTheSameDigest) {
  const Known& k = kKnown[std::size(kKnown) - 2];
  ASSERT_EQ(k.len, 256u);
  std::vector<uint8_t> in = counting(k.len);
  Blake2b h(64);
  uint8_t out[64];
  int wrong = 0;
  for (size_t i = 0; i <= in.size(); ++i) {
    for (size_t j = i; j <= in.size(); ++j) {
      h.Update(in.data(), i);
      h.Update(in.data() + i, j - i);
      h.Update(in.data() + j, in.size() - j);
      h.Final(out);
      if (HexBytes(out, 64) != k.b512 && ++wrong <= 5) ADD_FAILURE() << "split " << i << "," << j;
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace sorrelby::jobs
