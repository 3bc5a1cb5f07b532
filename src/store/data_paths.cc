#include "store/data_paths.h"

#include <mutex>

#include "platform/env.h"
#include "platform/lock.h"
#include "platform/module_state.h"
#include "support/ztime.h"

namespace popCtrl {

namespace {

struct DataRootCache {
  platform::Lock lock;  // two objects may fill the cache at once
  std::u16string root;  // empty until determined

  // At unload: the root is given back, to be determined again by the next
  // load of the module.
  void Release() {
    std::lock_guard<platform::Lock> hold(lock);
    std::u16string().swap(root);
  }
};

DataRootCache& Cache() {
  static platform::ModuleState<DataRootCache> cache;
  return *cache;
}

}  // namespace

std::u16string DataRootSetting() {
  std::u16string root = platform::Env::Get()->EnvironmentVariable("ZPOPCTRL_DATA_ROOT");
  // A relative root would move with the current directory, which the VIP
  // query changes.
  if (!platform::IsAbsolutePath(root)) return std::u16string();
  // Trailing separators go, but never the one that makes a root ("/", "C:/").
  while (root.back() == u'/' && platform::IsAbsolutePath(root.substr(0, root.size() - 1)))
    root.pop_back();
  return root;
}

std::u16string GetDataRoot() {
  DataRootCache& cache = Cache();
  std::lock_guard<platform::Lock> hold(cache.lock);
  if (cache.root.empty()) cache.root = DataRootSetting();
  if (cache.root.empty()) {
    const std::u16string exe = platform::Env::Get()->ExecutablePath();
    const size_t slash = exe.rfind(u'/');
    // The folder without its final separator; "/host" has the folder "/".
    if (slash != std::u16string::npos) cache.root = exe.substr(0, slash == 0 ? 1 : slash);
  }
  return cache.root;
}

void ResetDataRoot() {
  DataRootCache& cache = Cache();
  std::lock_guard<platform::Lock> hold(cache.lock);
  cache.root.clear();
}

std::u16string GetPolicyPath() { return GetDataRoot() + u"/data/popctrl/cfg/pcctrl.dat"; }
std::u16string GetSwitchPolicyPath() { return GetDataRoot() + u"/data/popctrl/cfg/spctrl.dat"; }
std::u16string GetEventFilePath() { return GetDataRoot() + u"/data/popctrl/rec/pcevt.dat"; }
std::u16string GetTodayRecordPath() {
  return GetDataRoot() + u"/data/popctrl/rec/pcrec/" + GetTodayUtcDate();
}

}  // namespace popCtrl
