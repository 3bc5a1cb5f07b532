#include "platform/module_state.h"

#include <atomic>

namespace popCtrl::platform {

namespace module_state_internal {

namespace {

std::atomic<Releaser*> g_releasers{nullptr};  // the last made first

}  // namespace

void ReleaseAtUnload(Releaser* releaser) {
  releaser->next = g_releasers.load(std::memory_order_relaxed);
  while (!g_releasers.compare_exchange_weak(releaser->next, releaser, std::memory_order_acq_rel)) {
  }
}

}  // namespace module_state_internal

void ReleaseModuleState() {
  using module_state_internal::Releaser;
  // A state made after this (by code that runs on during the exit) is
  // released no more: the process is ending.
  for (Releaser* r = module_state_internal::g_releasers.exchange(nullptr); r != nullptr;
       r = r->next)
    r->release(r->object);
  module_state_internal::ReleaseRuntime();
}

}  // namespace popCtrl::platform
