// POSIX locks: the C++ library's mutex, which holds nothing beyond itself here.
#include <mutex>
#include <new>

#include "platform/lock.h"

namespace popCtrl::platform {

namespace {

std::mutex& Native(unsigned char* storage) {
  return *std::launder(reinterpret_cast<std::mutex*>(storage));
}

}  // namespace

Lock::Lock() {
  static_assert(sizeof(std::mutex) <= sizeof native_ && alignof(std::mutex) <= 16,
                "room for the mutex");
  ::new (static_cast<void*>(native_)) std::mutex();
}

Lock::~Lock() { Native(native_).~mutex(); }

void Lock::lock() { Native(native_).lock(); }

void Lock::unlock() { Native(native_).unlock(); }

}  // namespace popCtrl::platform
