// Win32 locks: SRW locks, which need no set-up, no handle and no heap.
#include "platform/lock.h"
#include "platform/win32/win32_io.h"

namespace popCtrl::platform {

namespace {

SRWLOCK* Native(unsigned char* storage) { return reinterpret_cast<SRWLOCK*>(storage); }

}  // namespace

Lock::Lock() {
  static_assert(sizeof(SRWLOCK) <= sizeof native_, "room for the lock");
  *Native(native_) = SRWLOCK_INIT;
}

Lock::~Lock() = default;

void Lock::lock() { ::AcquireSRWLockExclusive(Native(native_)); }

void Lock::unlock() { ::ReleaseSRWLockExclusive(Native(native_)); }

}  // namespace popCtrl::platform
