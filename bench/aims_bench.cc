// The speed aims, each as the ratio of a call to its floor: the least work
// that call cannot do without. Floor and call alternate in every iteration,
// so that a busy machine slows both alike. Each benchmark reports "floor_us"
// and "us" (per iteration) and "ratio" (us / floor_us):
//
// - Aim_CanShow: CanShow of a category with three dependents, all four
//   announced and withdrawn earlier by this process, checkhq 0; floor:
//   reading and decoding its three files and the least look at each of the
//   four events (open, ask for another holder, read the state, close). At
//   most 1.5.
// - Aim_ShowCycle: SetPopShowed and SetPopDisappeared; floor: two durable
//   rewrites (read, decode, encode, write, fdatasync, rename) of a file of
//   the day file's size and two of one of pcevt.dat's. At most 1.2.
// - Aim_Load_<model>/<size>_<bytes>: Load of the plain and of the scrambled
//   model at 50 KB and 2 MiB; floor: reading and decoding the same file.
//   "same": the file is as it was at the last load, as a host's policy files
//   are at nearly every decision; at most 2. "changed": another process
//   rewrote it in between (one digit of a value differs), so that nothing of
//   the last load can be reused: the cost of a whole parse, reported beside
//   the floor it is held against.
// - Aim_IsEventSetUnannounced: IsEventSet of a category nobody announced;
//   floor: one failed open of its event's file. At most 2.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "bench_support.h"
#include "engine/pop_decision.h"
#include "platform/env.h"
#include "platform/testing.h"
#include "platform/portable/utf.h"
#include "store/data_paths.h"
#include "store/ini_encrypt.h"
#include "store/ini_wrap.h"
#include "store/pop_event_manager.h"
#include "store/show_records.h"
#include "support/wide_text.h"

namespace {

using namespace popCtrl;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs floor and call in turn, each iteration, and reports both and their
// ratio. between (when given) runs first in each iteration, untimed.
void Compare(benchmark::State& state, const std::function<void()>& floor,
             const std::function<void()>& call, const std::function<void()>& between = nullptr) {
  Clock::duration floor_time{}, call_time{};
  for (auto _ : state) {
    if (between) between();
    const Clock::time_point t0 = Clock::now();
    floor();
    const Clock::time_point t1 = Clock::now();
    call();
    const Clock::time_point t2 = Clock::now();
    floor_time += t1 - t0;
    call_time += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  const double floor_us = std::chrono::duration<double, std::micro>(floor_time).count() / n;
  const double call_us = std::chrono::duration<double, std::micro>(call_time).count() / n;
  state.counters["floor_us"] = floor_us;
  state.counters["us"] = call_us;
  state.counters["ratio"] = call_us / floor_us;
}

void WriteText(const std::u16string& path, const std::string& text) {
  const std::string native = platform::Utf16ToUtf8(path);
  fs::create_directories(fs::path(native).parent_path());
  std::ofstream(native, std::ios::binary | std::ios::trunc) << text;
}

// Policy files as people write them: categories and pops in their numeric
// order (not the model's), keys in the order s, c, i, d.
void WritePolicyFiles() {
  std::string pc = "\xEF\xBB\xBF";
  for (int c = 0; c < 100; ++c) {
    pc += "[" + std::to_string(c) + "]\r\ns=1\r\nc=1000\r\ni=0\r\n";
    if (c == 5) pc += "d=11|12|13\r\n";
  }
  WriteText(GetPolicyPath(), pc);
  std::string sp = "[com]\r\ns=1\r\nc=1000000\r\ncheckhq=0\r\n";
  for (int p = 0; p < 500; ++p) sp += "[pop" + std::to_string(p) + "]\r\ns=1\r\nc=1000\r\ni=0\r\n";
  WriteText(GetSwitchPolicyPath(), sp);
}

void BM_Aim_CanShow(benchmark::State& state) {
  zpc_bench::BenchHost host("aim-canshow");
  WritePolicyFiles();
  zpc_bench::WriteBusyDay();
  PopDecision decision;
  for (const int32_t c : {5, 11, 12, 13}) {
    decision.SetPopShowed(c, u"pop1");
    decision.SetPopDisappeared(0, c, u"pop1");
  }
  host.env().Advance(600);  // past the intervals counted from those
  if (decision.CanShow(5, u"pop250") != 1) {
    state.SkipWithError("the decision refused");
    return;
  }
  std::function<bool()> probes[4];
  for (int i = 0; i < 4; ++i) {
    probes[i] = platform::NamedEventProbeForTesting(
        PopEventManager::FormatEventName(i == 0 ? 5 : 10 + i));
    if (!probes[i] || !probes[i]()) {
      state.SkipWithError("an event is not held");
      return;
    }
  }
  const std::u16string policy = GetPolicyPath(), pops = GetSwitchPolicyPath();
  const std::u16string day = GetTodayRecordPath();
  Compare(
      state,
      [&] {
        zpc_bench::ReadAndDecode(policy);
        zpc_bench::ReadAndDecode(pops);
        zpc_bench::ReadAndDecode(day);
        for (const auto& probe : probes) benchmark::DoNotOptimize(probe());
      },
      [&] { benchmark::DoNotOptimize(decision.CanShow(5, u"pop250")); });
}
BENCHMARK(BM_Aim_CanShow);

// What a durable rewrite of a file of the module cannot do without.
void DurableRewrite(const std::u16string& path) {
  platform::Buffer bytes;
  platform::Env* env = platform::Env::Get();
  env->ReadFile(path, kMaxIniFileBytes, &bytes);
  std::u16string text;
  platform::AppendUtf8AsUtf16(bytes.data(), bytes.size(), &text);
  std::string out;
  platform::AppendUtf16AsUtf8(text, &out);
  env->WriteFileAtomic(path, out.data(), out.size());
}

void BM_Aim_ShowCycle(benchmark::State& state) {
  zpc_bench::BenchHost host("aim-cycle");
  WritePolicyFiles();
  zpc_bench::WriteBusyDay();
  PopDecision decision;
  decision.SetPopShowed(7, u"pop250");
  decision.SetPopDisappeared(0, 7, u"pop250");
  // The floor rewrites copies beside the files, so that it changes nothing
  // that the calls read.
  const std::u16string day = GetTodayRecordPath() + u".floor";
  const std::u16string events = GetEventFilePath() + u".floor";
  fs::copy_file(platform::Utf16ToUtf8(GetTodayRecordPath()), platform::Utf16ToUtf8(day),
                fs::copy_options::overwrite_existing);
  fs::copy_file(platform::Utf16ToUtf8(GetEventFilePath()), platform::Utf16ToUtf8(events),
                fs::copy_options::overwrite_existing);
  Compare(
      state,
      [&] {
        for (int i = 0; i < 2; ++i) {
          DurableRewrite(events);
          DurableRewrite(day);
        }
      },
      [&] {
        benchmark::DoNotOptimize(decision.SetPopShowed(7, u"pop250"));
        benchmark::DoNotOptimize(decision.SetPopDisappeared(0, 7, u"pop250"));
      });
}
BENCHMARK(BM_Aim_ShowCycle)->UseRealTime();

// Rewrites the last unit of the file's last value (before its final CR LF)
// between two digits, a and b as the file has them: the same size, other
// bytes, and the same names in the same order.
void ChangeLastValue(const std::u16string& path, char a, char b) {
  const std::string native = platform::Utf16ToUtf8(path);
  std::fstream f(native, std::ios::binary | std::ios::in | std::ios::out);
  f.seekg(-3, std::ios::end);
  const char last = static_cast<char>(f.get());
  f.seekp(-3, std::ios::end);
  f.put(last == a ? b : a);
}

// The digits 1 and 2 as each model's file has them.
template <class Model>
void AimLoad(benchmark::State& state, const std::string& name, size_t bytes, bool changed,
             char one, char two) {
  const std::u16string path = zpc_bench::MakeDayLikeFile<Model>(name, bytes);
  Model model;
  Compare(
      state, [&] { zpc_bench::ReadAndDecode(path); },
      [&] {
        model.Load(path, 0);
        benchmark::DoNotOptimize(model.GetInt(u"pop000000", u"c", 0));
      },
      changed ? std::function<void()>([&] { ChangeLastValue(path, one, two); }) : nullptr);
}

void BM_Aim_Load_Plain(benchmark::State& s, const char* name, size_t bytes, bool changed) {
  AimLoad<ZIniWrapEx>(s, name, bytes, changed, '1', '2');
}
void BM_Aim_Load_Scrambled(benchmark::State& s, const char* name, size_t bytes, bool changed) {
  const std::u16string digits = ScrambleText(u"12");
  AimLoad<ZIniEncrypt>(s, name, bytes, changed, static_cast<char>(digits[0]),
                       static_cast<char>(digits[1]));
}
BENCHMARK_CAPTURE(BM_Aim_Load_Plain, 50K_same, "aim-plain50k-s.ini", 50000, false);
BENCHMARK_CAPTURE(BM_Aim_Load_Plain, 50K_changed, "aim-plain50k-c.ini", 50000, true);
BENCHMARK_CAPTURE(BM_Aim_Load_Plain, 2M_same, "aim-plain2m-s.ini", 2000000, false);
BENCHMARK_CAPTURE(BM_Aim_Load_Plain, 2M_changed, "aim-plain2m-c.ini", 2000000, true);
BENCHMARK_CAPTURE(BM_Aim_Load_Scrambled, 50K_same, "aim-scr50k-s", 50000, false);
BENCHMARK_CAPTURE(BM_Aim_Load_Scrambled, 50K_changed, "aim-scr50k-c", 50000, true);
BENCHMARK_CAPTURE(BM_Aim_Load_Scrambled, 2M_same, "aim-scr2m-s", 2000000, false);
BENCHMARK_CAPTURE(BM_Aim_Load_Scrambled, 2M_changed, "aim-scr2m-c", 2000000, true);

void BM_Aim_IsEventSetUnannounced(benchmark::State& state) {
  zpc_bench::BenchHost host("aim-event");
  PopEventManager manager;
  const std::function<bool()> probe =
      platform::NamedEventProbeForTesting(PopEventManager::FormatEventName(17));
  if (!probe) {
    state.SkipWithError("no session folder");
    return;
  }
  Compare(
      state, [&] { benchmark::DoNotOptimize(probe()); },
      [&] { benchmark::DoNotOptimize(manager.IsEventSet(17)); });
}
BENCHMARK(BM_Aim_IsEventSetUnannounced);

}  // namespace
