// The process-wide table of the classes this module can create.
#ifndef ZPOPCTRL_FRAME_CLASS_REGISTRY_H_
#define ZPOPCTRL_FRAME_CLASS_REGISTRY_H_

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>

#include <zpopctrl/popcontrol.h>

namespace popCtrl {

// Creates a new object and stores its interface *iid in *out.
using ClassFactory = HRESULT (*)(const GUID* iid, void** out);

struct ClassRegistration {
  GUID clsid;            // key of the class
  ClassFactory factory;  // makes a new object
  const char* name;      // display name, in constant data
  uint32_t reserved;     // handed out unchanged
};

// Orders identifiers as a byte-wise memory comparison of all 16 bytes.
struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const {
    return std::memcmp(&a, &b, sizeof(GUID)) < 0;
  }
};

class ClassRegistry {
 public:
  // The registry, created on first use. After the module's teardown it throws
  // std::runtime_error("Dead Reference Detected") instead of making a new one.
  static ClassRegistry& Get();
  // Module unload: frees the registry and marks it destroyed.
  static void Teardown();

  // Inserts a copy of the record; the first registration of an identifier
  // wins. Returns whether the identifier was already present.
  bool AddClass(const ClassRegistration& registration);
  // The entry with an equal identifier, or null.
  const ClassRegistration* FindClass(const GUID& clsid) const;

  const std::map<GUID, ClassRegistration, GuidLess>& classes() const { return classes_; }
  uint32_t count() const { return count_; }

  void LockModule() { lock_count_.fetch_add(1); }
  void UnlockModule() { lock_count_.fetch_sub(1); }
  int32_t lock_count() const { return lock_count_.load(std::memory_order_relaxed); }

 private:
  ClassRegistry() = default;

  // Written only during start-up; read without a lock afterwards.
  std::map<GUID, ClassRegistration, GuidLess> classes_;
  uint32_t count_ = 0;                  // entries in classes_
  std::atomic<int32_t> lock_count_{0};  // live pop-control objects holding the module
};

}  // namespace popCtrl

#endif  // ZPOPCTRL_FRAME_CLASS_REGISTRY_H_
