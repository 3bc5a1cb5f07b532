/*
 * Manages the aligned block of a Buffer, which is replaced only when a request exceeds its
 * capacity; a smaller one just changes the size.
 */
#include "platform/portable/buffer.h"

#include <cstdint>
#include <new>

namespace popCtrl::platform {

namespace {

constexpr std::align_val_t kBufferAlignment{64};

}  // namespace

Buffer::~Buffer() { ::operator delete(data_, kBufferAlignment); }

bool Buffer::Resize(size_t n) {
  if (n > capacity_) {
    if (n > SIZE_MAX - 63) return false;  // rounding up would wrap
    // For n = 65, 128 & ~63 gives 128; n = 64 stays 64.
    const size_t rounded = (n + 63) & ~static_cast<size_t>(63);
    void* block = ::operator new(rounded, kBufferAlignment, std::nothrow);
    // The old block is still in place, so failure changes nothing.
    if (block == nullptr) return false;
    ::operator delete(data_, kBufferAlignment);
    data_ = static_cast<char*>(block);
    capacity_ = rounded;
  }
  size_ = n;
  return true;
}

}  // namespace popCtrl::platform
