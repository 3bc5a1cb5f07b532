// Bytes in one block of the heap, which whole-file reads fill and savers
// encode into. A Buffer owns its block and frees it when destroyed; it is
// neither copied nor shared between threads while it changes.
#ifndef ZPOPCTRL_PLATFORM_PORTABLE_BUFFER_H_
#define ZPOPCTRL_PLATFORM_PORTABLE_BUFFER_H_

#include <cstddef>

namespace popCtrl::platform {

// Bytes read from a file, in a 64-byte-aligned block (large misaligned copies
// are several times slower on the machines we run on).
class Buffer {
 public:
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer();

  // Makes room for n bytes; old content is not kept. False when out of memory.
  bool Resize(size_t n);
  // Keeps only the first n bytes (n at most size()).
  void Truncate(size_t n) { size_ = n < size_ ? n : size_; }
  char* data() { return data_; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }

 private:
  char* data_ = nullptr;  // aligned block, or null
  size_t size_ = 0;       // bytes in use
  size_t capacity_ = 0;   // bytes allocated
};

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_PORTABLE_BUFFER_H_
