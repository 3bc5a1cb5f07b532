// What a long-running host keeps: memory and time per call as one process
// goes on writing, the parse cache with files near the load limit, and the
// process's memory over cycles of loading and unloading the module.
//
// - RefusedAfterWrites/N: CanShow of a switched-off category, each refusal
//   counted in a busy day file (about 34 KB), after N refusals by this
//   process. Time per call, "heap_mb" (the C library's heap in use after the
//   N refusals) and "heap_growth_mb" (what the N refusals added). Both should
//   stay flat from N = 1,000 to N = 300,000.
// - LargeFilesLoaded: three files near the 2 MiB load limit, each loaded by a
//   fresh model at each iteration; "heap_growth_mb" is what stays in memory
//   after making them and ten rounds of loads (the cache's budget bounds it).
// - UnloadCycles/large: cycles (an iteration each: 2,000, or 100 when large)
//   of loading the module, creating the object, asking, showing and
//   withdrawing a pop, releasing it and unloading the module, with a busy
//   day file (about 34 KB); large: the day file and both policy files near
//   the load limit instead. Time per cycle, "rss_first_mb" after the first
//   cycle and "rss_last_mb" after the last, and per cycle in between what
//   the resident memory ("rss_kb_per_cycle") and the heap in use
//   ("heap_kb_per_cycle") grew, which should be about 0.
#include <benchmark/benchmark.h>

#include <zpopctrl/popcontrol.h>

#include <filesystem>
#include <string>

#include "bench_support.h"
#include "engine/pop_decision.h"
#include "platform/dynlib.h"
#include "platform/env.h"
#include "platform/process.h"
#include "platform/portable/utf.h"
#include "store/data_paths.h"
#include "store/ini_encrypt.h"
#include "store/ini_wrap.h"
#include "support/ztime.h"

namespace {

using namespace popCtrl;
namespace fs = std::filesystem;

constexpr double kMb = 1e6;

double HeapMb() { return static_cast<double>(platform::HeapBytesInUse()) / kMb; }

void BM_RefusedAfterWrites(benchmark::State& state) {
  const int64_t writes = state.range(0);
  zpc_bench::BenchHost host("refused-" + std::to_string(writes));
  ZIniWrapEx policy;
  policy.SetInt(u"7", u"s", 0);
  fs::create_directories(fs::path(platform::Utf16ToUtf8(GetPolicyPath())).parent_path());
  policy.Save(GetPolicyPath());
  zpc_bench::WriteBusyDay();
  PopDecision decision;
  const double heap_before = HeapMb();
  for (int64_t i = 0; i < writes; ++i) decision.CanShow(7, u"pop7");
  const double heap_after = HeapMb();
  for (auto _ : state) benchmark::DoNotOptimize(decision.CanShow(7, u"pop7"));
  state.counters["heap_mb"] = heap_after;
  state.counters["heap_growth_mb"] = heap_after - heap_before;
}
BENCHMARK(BM_RefusedAfterWrites)
    ->Arg(1000)
    ->Arg(300000)
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_LargeFilesLoaded(benchmark::State& state) {
  const double heap_before = HeapMb();
  const std::u16string files[3] = {zpc_bench::MakeDayLikeFile<ZIniWrapEx>("large-a.ini", 2000000),
                                   zpc_bench::MakeDayLikeFile<ZIniWrapEx>("large-b.ini", 2000000),
                                   zpc_bench::MakeDayLikeFile<ZIniEncrypt>("large-c", 2000000)};
  for (auto _ : state) {
    ZIniWrapEx a, b;
    ZIniEncrypt c;
    a.Load(files[0], 0);
    b.Load(files[1], 0);
    c.Load(files[2], 0);
    benchmark::DoNotOptimize(a.GetInt(u"pop000000", u"c", 0) + b.GetInt(u"pop000000", u"c", 0) +
                             c.GetInt(u"pop000000", u"c", 0));
  }
  state.counters["heap_growth_mb"] = HeapMb() - heap_before;
}
BENCHMARK(BM_LargeFilesLoaded)->Iterations(10)->Unit(benchmark::kMillisecond);

// One cycle of a host that loads the module for one pop and unloads it.
bool UnloadCycle(const std::u16string& module) {
  platform::LibraryHandle library = platform::LoadSharedLibrary(module);
  if (library == nullptr) return false;
  auto get_class_object = reinterpret_cast<decltype(&VxDllGetClassObject)>(
      platform::FindSymbol(library, "VxDllGetClassObject"));
  void* out = nullptr;
  bool done = get_class_object != nullptr &&
              get_class_object(&CLSID_ZPopControl, &IID_IPopControl2, &out) == S_OK;
  if (done) {
    auto* pop = static_cast<IPopControl2*>(out);
    int32_t reasons = 0;
    pop->CanShowEx(7, ZPC_TEXT("Welcome"), &reasons);
    done = pop->SetPopShowed(7, ZPC_TEXT("Welcome")) == 1 &&
           pop->SetPopDisappeared(0, 7, ZPC_TEXT("Welcome")) == 1;
    pop->Release();
  }
  platform::FreeSharedLibrary(library);
  return done;
}

void BM_UnloadCycles(benchmark::State& state) {
  const bool large = state.range(0) != 0;
  // The module has an Env of its own, the real one: it finds its data root,
  // its hive and its session folder through the environment.
  const std::string root =
      platform::Utf16ToUtf8(zpc_bench::TempPath(large ? "unload-large" : "unload"));
  fs::create_directories(root + "/session");
  fs::permissions(root + "/session", fs::perms::owner_all, fs::perm_options::replace);
  platform::SetProcessEnvironmentVariable("ZPOPCTRL_DATA_ROOT", root.c_str());
  platform::SetProcessEnvironmentVariable("ZPOPCTRL_HKLM", (root + "/hklm.reg").c_str());
  platform::SetProcessEnvironmentVariable("ZPOPCTRL_SESSION_DIR", (root + "/session").c_str());
  ResetDataRoot();
  if (large) {
    const std::string cfg = root + "/data/popctrl/cfg/";
    const std::string day =
        root + "/data/popctrl/rec/pcrec/" + platform::Utf16ToUtf8(GetTodayUtcDate());
    fs::create_directories(cfg);
    fs::create_directories(fs::path(day).parent_path());
    fs::rename(platform::Utf16ToUtf8(zpc_bench::MakeDayLikeFile<ZIniWrapEx>("unload-pc", 2000000)),
               cfg + "pcctrl.dat");
    fs::rename(platform::Utf16ToUtf8(zpc_bench::MakeDayLikeFile<ZIniWrapEx>("unload-sp", 2000000)),
               cfg + "spctrl.dat");
    fs::rename(
        platform::Utf16ToUtf8(zpc_bench::MakeDayLikeFile<ZIniEncrypt>("unload-day", 2000000)), day);
  } else {
    zpc_bench::WriteBusyDay();
  }
  const std::u16string module = platform::Utf8ToUtf16(ZPC_MODULE_PATH);
  size_t rss_first = 0, rss_last = 0, heap_first = 0, heap_last = 0;
  for (auto _ : state) {
    if (!UnloadCycle(module)) {
      state.SkipWithError("a cycle failed");
      break;
    }
    rss_last = platform::ResidentBytes();
    heap_last = platform::HeapBytesInUse();
    if (rss_first == 0) {
      rss_first = rss_last;
      heap_first = heap_last;
    }
  }
  for (const char* name : {"ZPOPCTRL_DATA_ROOT", "ZPOPCTRL_HKLM", "ZPOPCTRL_SESSION_DIR"})
    platform::SetProcessEnvironmentVariable(name, nullptr);
  ResetDataRoot();
  state.counters["rss_first_mb"] = static_cast<double>(rss_first) / kMb;
  state.counters["rss_last_mb"] = static_cast<double>(rss_last) / kMb;
  auto per_cycle_kb = [&](size_t first, size_t last) {
    return state.iterations() > 1 ? (static_cast<double>(last) - static_cast<double>(first)) / 1e3 /
                                        static_cast<double>(state.iterations() - 1)
                                  : 0.0;
  };
  state.counters["rss_kb_per_cycle"] = per_cycle_kb(rss_first, rss_last);
  state.counters["heap_kb_per_cycle"] = per_cycle_kb(heap_first, heap_last);
}
BENCHMARK(BM_UnloadCycles)->Arg(0)->Iterations(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnloadCycles)->Arg(1)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
