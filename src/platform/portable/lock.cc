#include "platform/lock.h"

#include "platform/env.h"

namespace popCtrl::platform {

// Thread ids are never 0, and only the holder sets owner_ to its own: a
// thread that reads its own id there holds the lock.
void RecursiveLock::lock() {
  const uint32_t self = CurrentThreadId();
  if (owner_.load(std::memory_order_relaxed) == self) {
    ++depth_;
    return;
  }
  lock_.lock();
  owner_.store(self, std::memory_order_relaxed);
  depth_ = 1;
}

void RecursiveLock::unlock() {
  if (--depth_ != 0) return;
  owner_.store(0, std::memory_order_relaxed);
  lock_.unlock();
}

}  // namespace popCtrl::platform
