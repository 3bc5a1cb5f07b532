// The module's locks (in place of the C++ library's mutexes).
//
// With the Windows module's thread library, a std::mutex takes a block of
// the heap at its first use, and an event handle once contended, and gives
// neither back, not even when it is destroyed: every object and every load
// of the module would leave some behind. These locks take nothing from the
// heap or the system that they do not give back (an SRW lock on Windows).
// Both meet the C++ library's Lockable needs, for std::lock_guard.
#ifndef ZPOPCTRL_PLATFORM_LOCK_H_
#define ZPOPCTRL_PLATFORM_LOCK_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace popCtrl::platform {

// An exclusive lock; taking it again on the same thread deadlocks.
class Lock {
 public:
  Lock();
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void lock();
  void unlock();

 private:
  alignas(16) unsigned char native_[64];  // the platform's lock, made in place
};

// A lock that its holder may take again, as a Windows critical section; it
// is let go when it has been unlocked as often as locked.
class RecursiveLock {
 public:
  RecursiveLock() = default;
  RecursiveLock(const RecursiveLock&) = delete;
  RecursiveLock& operator=(const RecursiveLock&) = delete;

  void lock();
  void unlock();

 private:
  Lock lock_;
  std::atomic<uint32_t> owner_{0};  // thread id of the holder; 0 when none
  uint32_t depth_ = 0;              // times the holder took it; only the holder uses it
};

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_LOCK_H_
