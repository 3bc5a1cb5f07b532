#include "store/ini_load_cache.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/lock.h"
#include "platform/module_state.h"
#include "store/ini_load_cache_testing.h"

namespace popCtrl {

namespace pf = platform;

namespace {

// The last loads, most recently used first: one a path and form. A host
// loads its two policy files, today's records and the event record; a few
// more leave room for the day that just ended. The budget bounds what they
// hold together: about five times a file each.
constexpr size_t kCachedLoads = 8;

using KeptLoad = std::shared_ptr<const IniCachedLoad>;

struct LoadCache {
  pf::Lock lock;
  std::vector<KeptLoad> loads;            // most recently used first
  size_t bytes = 0;                       // footprints of loads together
  size_t budget = kLoadCacheBudgetBytes;  // most that bytes may be
  // Drops the least recently used loads until the rest fit; they go into
  // *dropped, to be freed once the lock is let go.
  void Fit(std::vector<KeptLoad>* dropped) {
    while (!loads.empty() && (loads.size() > kCachedLoads || bytes > budget)) {
      bytes -= loads.back()->footprint;
      dropped->push_back(std::move(loads.back()));
      loads.pop_back();
    }
  }
  // At unload: every load goes.
  void Release() {
    std::vector<KeptLoad> dropped;  // freed after the lock is let go
    std::lock_guard<pf::Lock> hold(lock);
    dropped.swap(loads);
    bytes = 0;
  }
};

LoadCache& Cache() {
  static pf::ModuleState<LoadCache> cache;
  return *cache;
}

}  // namespace

std::shared_ptr<const IniCachedLoad> FindCachedLoad(const std::u16string& path, IniTextForm form,
                                                    const pf::Buffer& bytes,
                                                    std::u16string_view section) {
  KeptLoad found;
  {
    LoadCache& cache = Cache();
    std::lock_guard<pf::Lock> hold(cache.lock);
    auto& loads = cache.loads;
    auto it = std::find_if(loads.begin(), loads.end(), [&](const KeptLoad& load) {
      return load->form == form && load->path == path;
    });
    if (it != loads.end()) {
      found = *it;
      // Most recently used: the policy files, loaded at every decision and
      // seldom saved, stay while other files come and go.
      std::rotate(loads.begin(), it, it + 1);
    }
  }
  // The bytes decide, never the file's size or time: a rewrite within the
  // same second to the same size must be seen.
  if (found == nullptr || (!found->any_section_before && found->section_before != section) ||
      found->bytes->size() != bytes.size() ||
      (bytes.size() != 0 && std::memcmp(found->bytes->data(), bytes.data(), bytes.size()) != 0))
    return nullptr;
  return found;
}

bool KeepCachedLoad(IniCachedLoad load) {
  load.footprint =
      sizeof(IniCachedLoad) + sizeof(IniTable) + load.bytes->capacity() +
      load.table->storage_bytes() +
      (load.path.capacity() + load.section_before.capacity() + load.section_after.capacity()) *
          sizeof(char16_t);
  LoadCache& cache = Cache();
  std::vector<KeptLoad> dropped;  // freed after the lock is let go
  std::lock_guard<pf::Lock> hold(cache.lock);
  auto& loads = cache.loads;
  // What was kept for the path is of other bytes now.
  auto same = std::find_if(loads.begin(), loads.end(), [&](const KeptLoad& l) {
    return l->form == load.form && l->path == load.path;
  });
  if (same != loads.end()) {
    cache.bytes -= (*same)->footprint;
    dropped.push_back(std::move(*same));
    loads.erase(same);
  }
  // A load larger than the whole budget is not kept: the model keeps its
  // table to itself, and the next load parses again.
  if (load.footprint > cache.budget) return false;
  cache.bytes += load.footprint;
  loads.insert(loads.begin(), std::make_shared<const IniCachedLoad>(std::move(load)));
  cache.Fit(&dropped);
  return true;
}

size_t SetLoadCacheBudgetForTesting(size_t bytes) {
  LoadCache& cache = Cache();
  std::vector<KeptLoad> dropped;
  std::lock_guard<pf::Lock> hold(cache.lock);
  const size_t before = cache.budget;
  cache.budget = bytes;
  cache.Fit(&dropped);
  return before;
}

}  // namespace popCtrl
