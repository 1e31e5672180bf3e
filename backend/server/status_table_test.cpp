/*
 * Exercises the job table by hand, through Reserve and Finish, and with real threads, through
 * Start. Jobs that must be seen running loop until the test releases or cancels them, so the
 * checks do not depend on thread timing. Waits for a job's end are bounded.
 */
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
  // A fresh table holds only slot 0, so 1 is the first index out of range.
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
  // The third job has index 3 but the second message, at position 1, so mixing up the two numbers
  // would show here.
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
  // The job holds until release is set, so the check for working below cannot come too late.
  int32_t i = t.Start([&](JobProgress&) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Error("boom");
  });
  EXPECT_EQ(t.Get(i).status(), STATUS_TYPE_WORKING);
  release = true;
  // Polls up to 2000 times with a pause of at least 1 ms, so a job gets two seconds or more to
  // end.
  for (int n = 0; n < 2000 && t.Get(i).status() == STATUS_TYPE_WORKING; ++n) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(t.Get(i).status(), STATUS_TYPE_FAILED);
  EXPECT_EQ(t.Get(i).message(), "boom");

  // A job that runs out of memory fails by itself instead of ending the process.
  int32_t hungry = t.Start([](JobProgress&) -> Error { throw std::bad_alloc(); });
  for (int n = 0; n < 2000 && t.Get(hungry).status() == STATUS_TYPE_WORKING; ++n) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(t.Get(hungry).status(), STATUS_TYPE_FAILED);
  // With start position 0, rfind can match only at the very beginning, which makes this a prefix
  // check.
  EXPECT_EQ(t.Get(hungry).message().rfind("not enough memory", 0), 0u);
}


TEST(StatusTable, ProgressIsReportedAndACancelledJobEndsFailedWithItsMessage) {
  StatusTable t;
  std::atomic<bool> counted{false};
  int32_t i = t.Start([&](JobProgress& p) {
    p.SetItemsTotal(10);
    p.AddItemsDone(3);
    p.SetActivity("copying files");
    // Set last, so once the test sees it, the counts and the activity are in place.
    counted = true;
    while (!p.Cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return CancelledError();
  });
  while (!counted) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  v1::GetStatusResponse working = t.Get(i);
  EXPECT_EQ(working.status(), STATUS_TYPE_WORKING);
  EXPECT_EQ(working.items_done(), 3);
  EXPECT_EQ(working.items_total(), 10);
  EXPECT_EQ(working.activity(), "copying files");
  // The job never set a byte total, so the field must be absent instead of 0.
  EXPECT_FALSE(working.has_bytes_total());

  EXPECT_TRUE(t.Cancel(i));
  EXPECT_TRUE(t.WaitIdle(std::chrono::seconds(5)));
  EXPECT_EQ(t.Get(i).status(), STATUS_TYPE_FAILED);
  EXPECT_EQ(t.Get(i).message(), "cancelled");
  // Ended jobs, index 0 and unknown indexes cannot be cancelled.
  EXPECT_FALSE(t.Cancel(i));
  EXPECT_FALSE(t.Cancel(0));
  EXPECT_FALSE(t.Cancel(99));
}

TEST(StatusTable, CancelAllStopsEveryRunningJobAndADoneJobKeepsItsSummary) {
  StatusTable t;
  int32_t done = t.Start([](JobProgress& p) {
    p.SetSummary("2 entries added");
    return Error();
  });
  // The summary is reported only for a done job, so the job must have ended first.
  ASSERT_TRUE(t.WaitIdle(std::chrono::seconds(5)));
  EXPECT_EQ(t.Get(done).summary(), "2 entries added");
  auto loop = [](JobProgress& p) {
    while (!p.Cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return CancelledError();
  };
  int32_t a = t.Start(loop);
  int32_t b = t.Start(loop);
  // Both loops run until cancelled, so this short wait has to time out.
  EXPECT_FALSE(t.WaitIdle(std::chrono::milliseconds(20)));
  // Two, not three: the job that ended earlier is not asked.
  EXPECT_EQ(t.CancelAll(), 2);
  EXPECT_TRUE(t.WaitIdle(std::chrono::seconds(5)));
  EXPECT_EQ(t.Get(a).message(), "cancelled");
  EXPECT_EQ(t.Get(b).message(), "cancelled");
}

}  // namespace
}  // namespace sorrelby::server
