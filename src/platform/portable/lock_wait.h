// How a waiter for a lock goes on: its attempts, its pace, and when it gives
// up; the same on every platform, which gives only the attempt, the clock
// and the pause.
#ifndef ZPOPCTRL_PLATFORM_PORTABLE_LOCK_WAIT_H_
#define ZPOPCTRL_PLATFORM_PORTABLE_LOCK_WAIT_H_

#include <cstdint>

#include "platform/status.h"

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

// What one non-blocking attempt at a lock found.
enum class LockAttempt {
  kHeld,    // the caller holds the lock now
  kBusy,    // another holder has it
  kFailed,  // the platform refused for another reason (its error is kept)
};

// Calls try_lock (returning a LockAttempt) until it holds the lock, fails
// for another reason than a holder, or the wait expires: after
// holder_bound_ms for a holder whose holder_mark() stays the same, after
// overall_cap_ms however often it changes (LockWaitTimer). The kernels'
// blocking waits cannot be given a deadline without a signal, which a
// library must not take from its host, so this polls. Every waiter polls at
// the same steady pace, so that none has the better chance of catching the
// lock between two holders; with pause_first set the first attempt comes
// after one pause too, which lets those already waiting go first. pacer
// gives the platform's monotonic clock (int64_t NowMs()) and its short pause
// (void Pause()). On kFailed the platform's error is the failed attempt's.
template <class TryLock, class HolderMark, class Pacer>
LockWait WaitForLock(TryLock try_lock, HolderMark holder_mark, Pacer& pacer,
                     uint32_t holder_bound_ms, uint32_t overall_cap_ms, bool pause_first) {
  LockWaitTimer timer(pacer.NowMs(), holder_bound_ms, overall_cap_ms);
  for (bool first = true;; first = false) {
    if (!(first && pause_first)) {
      const LockAttempt attempt = try_lock();
      if (attempt == LockAttempt::kHeld) return LockWait::kHeld;
      if (attempt == LockAttempt::kFailed) return LockWait::kFailed;
      LockWait expired;
      if (timer.Expired(holder_mark(), pacer.NowMs(), &expired)) return expired;
    }
    pacer.Pause();
  }
}

// The same for a lock whose holders leave no mark: at most bound_ms (0:
// one attempt).
template <class TryLock, class Pacer>
LockWait WaitForLock(TryLock try_lock, Pacer& pacer, uint32_t bound_ms) {
  const auto no_mark = [] { return uint64_t{0}; };
  return WaitForLock(try_lock, no_mark, pacer, bound_ms, bound_ms, /*pause_first=*/false);
}

// The Status of a wait that did not end with the lock held: kTimedOut and
// kQueueTimedOut for the two bounds, failed (the platform's error of the
// failed attempt) otherwise.
inline Status StatusFromLockWait(LockWait waited, Status failed) {
  if (waited == LockWait::kTimedOut) return Status::kTimedOut;
  if (waited == LockWait::kQueueTimedOut) return Status::kQueueTimedOut;
  return failed;
}

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_PORTABLE_LOCK_WAIT_H_
