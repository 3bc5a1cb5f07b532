// How long a waiter for a lock goes on, judged between its attempts; the
// same on every platform.
#ifndef ZPOPCTRL_PLATFORM_LOCK_WAIT_H_
#define ZPOPCTRL_PLATFORM_LOCK_WAIT_H_

#include <cstdint>

namespace popCtrl::platform {

enum class LockWait {
  kHeld,
  kTimedOut,       // one holder kept the lock for the whole holder bound
  kQueueTimedOut,  // the lock kept changing hands past the overall cap
  kFailed,
};

// A lock that changes hands tells its waiters so by a mark that each new
// holder leaves (any value that differs from the last holder's). A waiter
// gives up when the holder it sees has kept the lock for holder_bound_ms
// without letting go, or when overall_cap_ms have passed however often the
// lock changed hands. A lock whose holders leave no mark is given up after
// holder_bound_ms, as a plain bounded wait.
class LockWaitTimer {
 public:
  LockWaitTimer(int64_t start_ms, uint32_t holder_bound_ms, uint32_t overall_cap_ms)
      : start_ms_(start_ms),
        holder_since_ms_(start_ms),
        holder_bound_ms_(holder_bound_ms),
        overall_cap_ms_(overall_cap_ms) {}

  // After a failed attempt: the mark found in the lock now, and the time.
  // False while the waiter goes on; true, with *why set, when it gives up.
  bool Expired(uint64_t holder_mark, int64_t now_ms, LockWait* why) {
    if (!seen_mark_) {
      seen_mark_ = true;  // the holder first seen counts from start_ms
    } else if (holder_mark != mark_) {
      holder_since_ms_ = now_ms;
    }
    mark_ = holder_mark;
    if (now_ms - holder_since_ms_ >= static_cast<int64_t>(holder_bound_ms_)) {
      *why = LockWait::kTimedOut;
      return true;
    }
    if (now_ms - start_ms_ >= static_cast<int64_t>(overall_cap_ms_)) {
      *why = LockWait::kQueueTimedOut;
      return true;
    }
    return false;
  }

 private:
  int64_t start_ms_;
  int64_t holder_since_ms_;  // when the current holder was first seen
  uint32_t holder_bound_ms_;
  uint32_t overall_cap_ms_;
  uint64_t mark_ = 0;  // the current holder's mark, once seen
  bool seen_mark_ = false;
};

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_LOCK_WAIT_H_
