/*
 * Keeps one table of creatable classes for the whole process, built on first use and freed at
 * unload. An atomic pointer lets Get skip the lock once the table exists; creation and teardown
 * take the lock, and after teardown Get throws.
 */
#include "frame/class_registry.h"

#include <mutex>
#include <stdexcept>

#include "platform/lock.h"
#include "platform/module_state.h"

namespace popCtrl {

namespace {

std::atomic<ClassRegistry*> g_registry{nullptr};
bool g_destroyed = false;  // set by the teardown; read under g_registry_lock

// Never destroyed, so that it outlives the teardown at unload.
platform::Lock& RegistryLock() {
  static platform::ModuleState<platform::Lock> lock;
  return *lock;
}

}  // namespace

ClassRegistry& ClassRegistry::Get() {
  ClassRegistry* registry = g_registry.load(std::memory_order_acquire);
  if (registry != nullptr) return *registry;
  std::lock_guard<platform::Lock> hold(RegistryLock());
  // Another thread may have created the registry while this one waited, so the pointer is read
  // again. Relaxed order is enough under the lock; the release store below pairs with the acquire
  // load above.
  registry = g_registry.load(std::memory_order_relaxed);
  if (registry == nullptr) {
    if (g_destroyed) throw std::runtime_error("Dead Reference Detected");
    registry = new ClassRegistry();
    g_registry.store(registry, std::memory_order_release);
  }
  return *registry;
}

void ClassRegistry::Teardown() {
  std::lock_guard<platform::Lock> hold(RegistryLock());
  // References handed out by Get dangle from here on.
  delete g_registry.exchange(nullptr);
  g_destroyed = true;
}

// The result is the reverse of what emplace reports: false for a new entry, true for a duplicate,
// whose record is dropped.
bool ClassRegistry::AddClass(const ClassRegistration& registration) {
  const bool inserted = classes_.emplace(registration.clsid, registration).second;
  count_ = static_cast<uint32_t>(classes_.size());
  return !inserted;
}

const ClassRegistration* ClassRegistry::FindClass(const GUID& clsid) const {
  auto it = classes_.lower_bound(clsid);
  // lower_bound gives the first entry not ordered before clsid, which may be a different, larger
  // identifier, so equality is checked as well.
  if (it == classes_.end() || !(it->first == clsid)) return nullptr;
  return &it->second;
}

}  // namespace popCtrl
