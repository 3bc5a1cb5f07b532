// The decision and bookkeeping calls on realistic files, beside the cost of
// only reading and decoding the files they need.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "engine/pop_decision.h"
#include "engine/pop_policy.h"
#include "platform/env.h"
#include "platform/testing.h"
#include "platform/portable/utf.h"
#include "store/data_paths.h"
#include "store/ini_encrypt.h"
#include "store/show_records.h"
#include "support/wide_text.h"

namespace {

using namespace popCtrl;
namespace fs = std::filesystem;

// A host folder with a clock of its own; empty, or with realistic files:
// 100 categories (three of which have three dependent categories each),
// 500 pop sections, and a day file of 1000 pops.
class BenchHost : public zpc_bench::BenchHost {
 public:
  // The base is built first, so the controlled clock and the host folder are in force when
  // WriteFiles asks for its paths. Hosts with the same flag share one folder name, so a later
  // realistic host writes its files over those the last one left.
  explicit BenchHost(bool realistic)
      : zpc_bench::BenchHost(realistic ? "host-real" : "host-empty") {
    if (realistic) WriteFiles();
  }

 private:
  void WriteFiles() {
    fs::create_directories(platform::Utf16ToUtf8(GetDataRoot()) + "/data/popctrl/cfg");
    ZIniWrapEx pc, sp;
    for (int c = 0; c < 100; ++c) {
      const std::u16string s = FormatInt(c);
      pc.SetInt(s, u"s", 1);
      pc.SetInt(s, u"c", 1000);
      pc.SetInt(s, u"i", 0);
      // True for 0, 33, 66 and 99, so category 33, which the benchmarks below ask about, has 90,
      // 91 and 92 as dependents.
      if (c % 33 == 0) pc.SetString(s, u"d", u"90|91|92");
    }
    for (int p = 0; p < 500; ++p) {
      const std::u16string s = u"pop" + FormatInt(p);
      sp.SetInt(s, u"s", 1);
      sp.SetInt(s, u"c", 1000);
      sp.SetInt(s, u"i", 0);
    }
    sp.SetInt(u"com", u"checkhq", 0);
    sp.SetInt(u"com", u"c", 1000000);
    pc.Save(GetPolicyPath());
    sp.Save(GetSwitchPolicyPath());
    zpc_bench::WriteBusyDay();
  }
};

using zpc_bench::ReadAndDecode;

void BM_CanShow_NoFiles(benchmark::State& state) {
  BenchHost host(false);
  PopDecision decision;
  for (auto _ : state) benchmark::DoNotOptimize(decision.CanShow(7, u"pop7"));
}

// One decision object serves all iterations, so its construction is not timed. pop250 has a
// section both in the switch policy and in the day file.
void BM_CanShow_Realistic(benchmark::State& state) {
  BenchHost host(true);
  PopDecision decision;
  for (auto _ : state) benchmark::DoNotOptimize(decision.CanShow(33, u"pop250"));
}

// The floor for BM_CanShow_Realistic: the same three files, read and decoded but not parsed.
void BM_ReadDecode_PolicyAndDay(benchmark::State& state) {
  BenchHost host(true);
  const std::u16string day = GetTodayRecordPath();
  for (auto _ : state) {
    ReadAndDecode(GetPolicyPath());
    ReadAndDecode(GetSwitchPolicyPath());
    ReadAndDecode(day);
  }
}

void BM_PolicyReload(benchmark::State& state) {
  BenchHost host(true);
  PopPolicy policy;
  for (auto _ : state) {
    policy.Reload();
    benchmark::DoNotOptimize(policy.GetCategoryLimit(5));
  }
}

// The floor for BM_PolicyReload: the two policy files without the day file.
void BM_ReadDecode_Policy(benchmark::State& state) {
  BenchHost host(true);
  for (auto _ : state) {
    ReadAndDecode(GetPolicyPath());
    ReadAndDecode(GetSwitchPolicyPath());
  }
}

// Showing and withdrawing are timed as a pair, so that no iteration leaves the pop on show for the
// next.
void BM_ShowedAndDisappeared(benchmark::State& state) {
  BenchHost host(true);
  PopDecision decision;
  for (auto _ : state) {
    decision.SetPopShowed(33, u"pop250");
    decision.SetPopDisappeared(0, 33, u"pop250");
  }
}

void BM_RecordShow(benchmark::State& state) {
  BenchHost host(true);
  ZIniEncrypt model;
  for (auto _ : state) {
    // Lives to the end of the iteration, so whatever its destructor does is timed too; it takes
    // the model before the two calls below change it.
    TodayRecordUpdate update(&model);
    RecordLastShownPop(model, 33, u"pop250");
    benchmark::DoNotOptimize(RecordShow(model, 33, u"pop250"));
  }
}

void BM_LoadSaveDayFile(benchmark::State& state) {
  BenchHost host(true);
  const std::u16string day = GetTodayRecordPath();
  for (auto _ : state) {
    ZIniEncrypt model;
    model.Load(day, 0);
    benchmark::DoNotOptimize(model.Save(day));
  }
}

// Stands beside BM_ShowedAndDisappeared: two whole load-and-save rounds of the day file, one for
// each of that benchmark's two calls, with no record changed.
void BM_TwoLoadSavesOfDayFile(benchmark::State& state) {
  BenchHost host(true);
  const std::u16string day = GetTodayRecordPath();
  for (auto _ : state) {
    for (int i = 0; i < 2; ++i) {
      ZIniEncrypt model;
      model.Load(day, 0);
      benchmark::DoNotOptimize(model.Save(day));
    }
  }
}

void BM_DayFileLock(benchmark::State& state) {
  BenchHost host(true);
  const std::u16string day = GetTodayRecordPath();
  for (auto _ : state) {
    // Declared inside the loop so that the lock is let go at the end of each iteration, before the
    // next one asks for it.
    std::unique_ptr<platform::FileLock> lock;
    platform::Env::Get()->LockDataFile(day, &lock);
    benchmark::DoNotOptimize(lock.get());
  }
}

BENCHMARK(BM_CanShow_NoFiles);
BENCHMARK(BM_CanShow_Realistic);
BENCHMARK(BM_ReadDecode_PolicyAndDay);
BENCHMARK(BM_PolicyReload);
BENCHMARK(BM_ReadDecode_Policy);
BENCHMARK(BM_ShowedAndDisappeared);
BENCHMARK(BM_TwoLoadSavesOfDayFile);
BENCHMARK(BM_RecordShow);
BENCHMARK(BM_LoadSaveDayFile);
BENCHMARK(BM_DayFileLock);

}  // namespace
