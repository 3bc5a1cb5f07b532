/*
 * Builds the paths of the module's files by appending fixed folder and file names to one data
 * root. The root is looked up on first use and kept in a cache behind a lock. Paths are put
 * together anew on each call, so they follow a reset of the cache.
 */
#include "store/data_paths.h"

#include <mutex>

#include "platform/env.h"
#include "platform/notice.h"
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
    // Swapping with a temporary frees the buffer, which clear() may keep.
    std::u16string().swap(root);
  }
};

DataRootCache& Cache() {
  static platform::ModuleState<DataRootCache> cache;
  return *cache;
}

}  // namespace

std::u16string DataRootSetting() {
  const char* name = platform::kDataRootVariable;
  return platform::FolderFromVariable(name, platform::Env::Get()->EnvironmentVariable(name));
}

std::u16string GetDataRoot() {
  DataRootCache& cache = Cache();
  std::u16string notice;
  std::u16string root;
  {
    std::lock_guard<platform::Lock> hold(cache.lock);
    if (cache.root.empty()) cache.root = platform::HostDataRoot(&notice);
    root = cache.root;
  }
  // Reported after the lock is released, so that other threads asking for the root do not wait for
  // it. A call answered from the cache has no notice.
  if (!notice.empty()) platform::ReportNotice(notice);
  return root;
}

void ResetDataRoot() {
  DataRootCache& cache = Cache();
  std::lock_guard<platform::Lock> hold(cache.lock);
  cache.root.clear();
}

std::u16string GetPolicyFolder() { return GetDataRoot() + u"/data/popctrl/cfg"; }
std::u16string GetPolicyPath() { return GetPolicyFolder() + u"/" + kPolicyFileName; }
std::u16string GetSwitchPolicyPath() { return GetPolicyFolder() + u"/" + kSwitchPolicyFileName; }
std::u16string GetRecordFolder() { return GetDataRoot() + u"/data/popctrl/rec"; }
std::u16string GetEventFilePath() { return GetRecordFolder() + u"/" + kEventFileName; }
std::u16string GetDayRecordFolder() { return GetRecordFolder() + u"/pcrec"; }
std::u16string GetDayRecordPath(const std::u16string& date) {
  return GetDayRecordFolder() + u"/" + date;
}
// The date is read on each call, so a path kept past midnight UTC still names the day before.
std::u16string GetTodayRecordPath() { return GetDayRecordPath(GetTodayUtcDate()); }

}  // namespace popCtrl
