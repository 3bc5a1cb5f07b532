// The event check on the common path (nobody announced the category: one
// failed open, no file read) beside the cost of the lock file that every
// rewrite of pcevt.dat takes, and beside the paths that do more.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_support.h"
#include "platform/env.h"
#include "platform/named_event.h"
#include "platform/testing.h"
#include "platform/portable/utf.h"
#include "store/data_paths.h"
#include "store/pop_event_manager.h"

namespace {

using namespace popCtrl;
namespace fs = std::filesystem;

// A private object directory and a host folder of this run, installed once.
platform::ControlledEnv& BenchHost() {
  static platform::ControlledEnv* env = [] {
    const std::string session = platform::Utf16ToUtf8(zpc_bench::TempPath("session"));
    fs::create_directories(session);
    fs::permissions(session, fs::perms::owner_all, fs::perm_options::replace);
    setenv("ZPOPCTRL_SESSION_DIR", session.c_str(), 1);
    auto* e = new platform::ControlledEnv();
    e->SetExecutablePath(zpc_bench::TempPath("host/host.bin"));
    new platform::ScopedEnv(e);  // for the whole run
    ResetDataRoot();
    return e;
  }();
  return *env;
}

void BM_IsEventSetUnannounced(benchmark::State& state) {
  BenchHost();
  PopEventManager manager;
  for (auto _ : state) benchmark::DoNotOptimize(manager.IsEventSet(7));
}
BENCHMARK(BM_IsEventSetUnannounced);

void BM_OpenNamedEventMissing(benchmark::State& state) {
  BenchHost();
  const std::u16string name = PopEventManager::FormatEventName(7);
  for (auto _ : state) benchmark::DoNotOptimize(platform::OpenNamedEvent(name));
}
BENCHMARK(BM_OpenNamedEventMissing);

void BM_LockFileRoundTrip(benchmark::State& state) {
  BenchHost();
  const std::u16string path = zpc_bench::TempPath("pcevt.dat");
  platform::Env* env = platform::Env::Get();
  for (auto _ : state) {
    std::unique_ptr<platform::FileLock> lock;
    benchmark::DoNotOptimize(env->LockDataFile(path, &lock));
  }
}
BENCHMARK(BM_LockFileRoundTrip);

// Signalled by another manager, fresh stamp: open, poll, read the record.
void BM_IsEventSetAnnounced(benchmark::State& state) {
  BenchHost();
  PopEventManager announcer;
  announcer.SignalCategoryEvent(8);
  PopEventManager checker;
  for (auto _ : state) benchmark::DoNotOptimize(checker.IsEventSet(8));
}
BENCHMARK(BM_IsEventSetAnnounced);

// Create, set, and the locked load-change-save of pcevt.dat.
void BM_SignalCategoryEvent(benchmark::State& state) {
  BenchHost();
  PopEventManager manager;
  for (auto _ : state) benchmark::DoNotOptimize(manager.SignalCategoryEvent(9));
}
BENCHMARK(BM_SignalCategoryEvent);

}  // namespace
