#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "platform/env.h"
#include "platform/lock.h"
#include "platform/module_state.h"
#include "platform/testing.h"
#include "platform/portable/utf.h"

namespace popCtrl::platform {

namespace {

std::atomic<Env*> g_override{nullptr};  // what a test installed, or null

// The relative value last reported per variable: one line per value,
// however often the variable is read.
struct ReportedValues {
  Lock lock;
  std::map<std::string, std::u16string> last;  // by variable name

  void Release() {
    std::lock_guard<Lock> hold(lock);
    std::map<std::string, std::u16string>().swap(last);
  }
};

ReportedValues& Reported() {
  static ModuleState<ReportedValues> reported;
  return *reported;
}

}  // namespace

Env* Env::Get() {
  Env* env = g_override.load(std::memory_order_acquire);
  return env != nullptr ? env : DefaultEnv();
}

void SetEnvForTesting(Env* env) { g_override.store(env, std::memory_order_release); }

std::u16string FolderFromVariable(const char* name, std::u16string value, std::u16string* notice) {
  if (value.empty()) return value;
  if (!IsAbsolutePath(value)) {
    if (notice != nullptr) {
      ReportedValues& reported = Reported();
      std::lock_guard<Lock> hold(reported.lock);
      std::u16string& last = reported.last[name];
      if (last != value) {
        last = value;
        *notice = u"[Environment]:Relative Folder Ignored! [variable]:" + Utf8ToUtf16(name) +
                  u" [value]:" + value;
      }
    }
    return std::u16string();
  }
  // Trailing separators go, but never the one that makes a root.
  while (value.back() == u'/' && IsAbsolutePath(value.substr(0, value.size() - 1)))
    value.pop_back();
  return value;
}

std::u16string HostDataRoot(std::u16string* notice) {
  std::u16string root = FolderFromVariable(
      kDataRootVariable, Env::Get()->EnvironmentVariable(kDataRootVariable), notice);
  if (!root.empty()) return root;
  const std::u16string exe = Env::Get()->ExecutablePath();
  const size_t slash = exe.rfind(u'/');
  if (slash == std::u16string::npos) return std::u16string();
  return exe.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace popCtrl::platform
