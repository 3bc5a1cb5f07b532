// Process-wide state of the module: its caches, its locks, its tables of
// open things.
#ifndef ZPOPCTRL_PLATFORM_MODULE_STATE_H_
#define ZPOPCTRL_PLATFORM_MODULE_STATE_H_

#include <mutex>
#include <new>
#include <set>
#include <type_traits>

#include "platform/lock.h"

namespace popCtrl::platform {

namespace module_state_internal {

// One state to release at unload.
struct Releaser {
  void (*release)(void* object);  // calls object's Release()
  void* object;                   // the state
  Releaser* next;                 // the one made before it
};
// Adds the state to those that ReleaseModuleState releases, the last made
// first. The releaser must live as long as the module.
void ReleaseAtUnload(Releaser* releaser);
// Gives back what the C++ run-time library that the module carries keeps
// for itself; nothing where the module shares the process's run-time
// library.
void ReleaseRuntime();

}  // namespace module_state_internal

// Runs the Release of every ModuleState made so far, the last made first,
// then gives back what the module's own C++ run-time library keeps. For the
// module's unload entry point; the states stay usable.
void ReleaseModuleState();

// One object of the module's, made in place on first use and never
// destroyed, so that code running while the process exits (host threads, a
// host's exit handlers releasing an object) still finds it whole after the
// other statics are gone; it takes no block of the heap for itself.
//
// When T has a Release() that gives back what it holds and leaves it usable,
// Release runs when the module is unloaded (ReleaseModuleState), so that an
// unload leaves none of the heap the state took. Keep it as the static of a
// function:
//
//   Cache& TheCache() {
//     static platform::ModuleState<Cache> cache;
//     return *cache;
//   }
template <class T>
class ModuleState {
 public:
  ModuleState() {
    T* object = ::new (static_cast<void*>(storage_)) T();
    if constexpr (HasRelease<T>::value) {
      releaser_ = {[](void* o) { static_cast<T*>(o)->Release(); }, object, nullptr};
      module_state_internal::ReleaseAtUnload(&releaser_);
    }
  }
  ModuleState(const ModuleState&) = delete;
  ModuleState& operator=(const ModuleState&) = delete;

  T& operator*() { return *std::launder(reinterpret_cast<T*>(storage_)); }
  T* operator->() { return &**this; }

 private:
  template <class U, class = void>
  struct HasRelease : std::false_type {};
  template <class U>
  struct HasRelease<U, std::void_t<decltype(std::declval<U&>().Release())>> : std::true_type {};

  alignas(T) unsigned char storage_[sizeof(T)];
  module_state_internal::Releaser releaser_{};  // for a T with Release
};

// Keys met since the module was loaded, for work done once per key and load
// (such as a sweep of a folder).
template <class Key>
class KeysSeen {
 public:
  // True the first time the key is met.
  bool Insert(const Key& key) {
    std::lock_guard<Lock> hold(lock_);
    return keys_.insert(key).second;
  }
  void Release() {
    std::lock_guard<Lock> hold(lock_);
    std::set<Key>().swap(keys_);
  }

 private:
  Lock lock_;
  std::set<Key> keys_;
};

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_MODULE_STATE_H_
