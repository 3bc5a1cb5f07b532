// When a waiter for a lock gives up, on a clock the test sets.
#include "platform/portable/lock_wait.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

namespace pf = popCtrl::platform;
using pf::LockWait;

struct Seen {
  int64_t ms;     // since the wait began
  uint64_t mark;  // the holder's mark then
};

// The attempt at which the wait gives up (-1: it goes on after the last one)
// and why.
struct Outcome {
  int at = -1;
  LockWait why = LockWait::kHeld;
};

Outcome Wait(const std::vector<Seen>& attempts, uint32_t bound, uint32_t cap) {
  constexpr int64_t kStart = 1000000;  // any point of the monotonic clock
  pf::LockWaitTimer timer(kStart, bound, cap);
  Outcome out;
  for (size_t i = 0; i < attempts.size(); ++i) {
    if (timer.Expired(attempts[i].mark, kStart + attempts[i].ms, &out.why)) {
      out.at = static_cast<int>(i);
      return out;
    }
  }
  return out;
}

TEST(LockWaitTimerTest, GivesUpOnAHolderThatKeepsTheLockNotOnAQueueThatMoves) {
  struct Case {
    const char* what;
    std::vector<Seen> attempts;
    uint32_t bound, cap;
    Outcome expected;
  };
  const Case cases[] = {
      {"one holder: the bound counts from the start",
       {{1, 7}, {249, 7}, {250, 7}},
       250,
       2000,
       {2, LockWait::kTimedOut}},
      {"no mark at all is one holder", {{100, 0}, {250, 0}}, 250, 2000, {1, LockWait::kTimedOut}},
      {"a new holder gets the whole bound again",
       {{1, 7}, {200, 8}, {449, 8}, {450, 8}},
       250,
       2000,
       {3, LockWait::kTimedOut}},
      {"a holder coming back counts as a change",
       {{1, 7}, {200, 8}, {400, 7}, {649, 7}},
       250,
       2000,
       {}},
      {"a queue that moves is waited through up to the cap",
       {{100, 1},
        {300, 2},
        {500, 3},
        {700, 4},
        {900, 5},
        {1100, 6},
        {1300, 7},
        {1500, 8},
        {1700, 9},
        {1900, 10},
        {1999, 11},
        {2000, 12}},
       250,
       2000,
       {11, LockWait::kQueueTimedOut}},
      {"the cap holds even for a holder just seen",
       {{1, 1}, {200, 2}, {400, 3}, {600, 4}},
       250,
       600,
       {3, LockWait::kQueueTimedOut}},
      {"a plain bounded wait: the bound, not the cap, is what expired",
       {{250, 0}},
       250,
       250,
       {0, LockWait::kTimedOut}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome got = Wait(c.attempts, c.bound, c.cap);
    EXPECT_EQ(got.at, c.expected.at);
    if (c.expected.at >= 0) {
      EXPECT_EQ(got.why, c.expected.why);
    }
  }
}

}  // namespace
