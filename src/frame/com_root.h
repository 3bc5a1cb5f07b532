// Reference counting for the module's component objects.
#ifndef ZPOPCTRL_FRAME_COM_ROOT_H_
#define ZPOPCTRL_FRAME_COM_ROOT_H_

#include <atomic>
#include <cstdint>

#include <zpopctrl/types.h>

namespace popCtrl {

// A 32-bit count changed only by atomic increment and decrement.
class VxRefCnt {
 public:
  uint32_t Increment() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // Release order, so that everything the dropping thread did happens before
  // the destruction that the last decrement triggers.
  uint32_t Decrement() { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  uint32_t Value() const { return count_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint32_t> count_{0};  // starts at 0: the factory's query takes the first
};

// Secondary base of a component object: carries its count. The object's own
// QueryInterface, AddRef and Release are the final overriders of these slots.
template <class T, class RefCnt>
class VxComRoot : public IUnknown {
 protected:
  ~VxComRoot() = default;
  RefCnt ref_count_;
};

}  // namespace popCtrl

#endif  // ZPOPCTRL_FRAME_COM_ROOT_H_
