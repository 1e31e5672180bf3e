#include "server/status_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace sorrelby::server {
namespace {

using v1::STATUS_TYPE_DONE;
using v1::STATUS_TYPE_FAILED;
using v1::STATUS_TYPE_UNSPECIFIED;
using v1::STATUS_TYPE_WORKING;

TEST(StatusTable, IndexZeroIsDoneAndUnknownIndexesAreUnspecified) {
  StatusTable t;
  EXPECT_EQ(t.Get(0).status(), STATUS_TYPE_DONE);
  EXPECT_EQ(t.Get(-1).status(), STATUS_TYPE_UNSPECIFIED);
  EXPECT_FALSE(t.Get(-1).has_message());
  EXPECT_EQ(t.Get(1).status(), STATUS_TYPE_UNSPECIFIED);
}

TEST(StatusTable, SlotsMoveFromWorkingToDoneOrFailedWithTheirOwnMessages) {
  StatusTable t;
  int32_t a = t.Reserve();
  int32_t b = t.Reserve();
  int32_t c = t.Reserve();
  EXPECT_EQ(a, 1);
  EXPECT_EQ(t.Get(a).status(), STATUS_TYPE_WORKING);
  t.Finish(a, Error("first failure"));
  t.Finish(b, Error());
  t.Finish(c, Error("second failure"));
  EXPECT_EQ(t.Get(a).status(), STATUS_TYPE_FAILED);
  EXPECT_EQ(t.Get(a).message(), "first failure");
  EXPECT_EQ(t.Get(b).status(), STATUS_TYPE_DONE);
  EXPECT_FALSE(t.Get(b).has_message());
  EXPECT_EQ(t.Get(c).message(), "second failure");
}

TEST(StatusTable, StartRunsTheWorkInTheBackground) {
  StatusTable t;
  std::atomic<bool> release{false};
  int32_t i = t.Start([&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Error("boom");
  });
  EXPECT_EQ(t.Get(i).status(), STATUS_TYPE_WORKING);
  release = true;
  for (int n = 0; n < 2000 && t.Get(i).status() == STATUS_TYPE_WORKING; ++n) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(t.Get(i).status(), STATUS_TYPE_FAILED);
  EXPECT_EQ(t.Get(i).message(), "boom");
}

}  // namespace
}  // namespace sorrelby::server
