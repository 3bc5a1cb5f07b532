#include "platform/module_state.h"

#include <atomic>
#include <cstdlib>

namespace popCtrl::platform::module_state_internal {

namespace {

std::atomic<Releaser*> g_releasers{nullptr};  // the last made first

void ReleaseAll() {
  for (Releaser* r = g_releasers.exchange(nullptr); r != nullptr; r = r->next)
    r->release(r->object);
  ReleaseRuntime();
}

}  // namespace

void ReleaseAtUnload(Releaser* releaser) {
  // Registered by the module itself, so it runs when the module unloads.
  static const bool registered = std::atexit(&ReleaseAll) == 0;
  static_cast<void>(registered);
  releaser->next = g_releasers.load(std::memory_order_relaxed);
  while (!g_releasers.compare_exchange_weak(releaser->next, releaser, std::memory_order_acq_rel)) {
  }
}

}  // namespace popCtrl::platform::module_state_internal
