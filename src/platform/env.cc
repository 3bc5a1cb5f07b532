#include <atomic>

#include "platform/env.h"
#include "platform/testing.h"

namespace popCtrl::platform {

namespace {
std::atomic<Env*> g_override{nullptr};  // what a test installed, or null
}  // namespace

Env* Env::Get() {
  Env* env = g_override.load(std::memory_order_acquire);
  return env != nullptr ? env : DefaultEnv();
}

void SetEnvForTesting(Env* env) { g_override.store(env, std::memory_order_release); }

}  // namespace popCtrl::platform
