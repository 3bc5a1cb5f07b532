// What a writer of the decision log costs: with the switch off it must be
// one test of a boolean (a fraction of a nanosecond), with it on one locked
// line written and handed to the system.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench_support.h"
#include "diag/decision_log.h"
#include "diag/decision_log_testing.h"
#include "platform/testing.h"

namespace {

using popCtrl::LogLine;

// A writer as the decision engine has them: the test inline at the call
// site, the line behind it.
void WriteDecisionLine(int32_t category, const char16_t* pop_name) {
  LogLine()
      .WriteText(u"Pop Can Show! [category]:")
      .WriteInt(category)
      .WriteText(u" [popname]:")
      .WriteText(pop_name);
}

void BM_LogLineSwitchOff(benchmark::State& state) {
  popCtrl::ResetDecisionLogForTesting();
  int32_t category = 0;
  for (auto _ : state) {
    if (popCtrl::IsLogEnabled()) WriteDecisionLine(category, u"weekly");
    benchmark::DoNotOptimize(++category);
  }
}
BENCHMARK(BM_LogLineSwitchOff);

void BM_LogLineSwitchOn(benchmark::State& state) {
  popCtrl::platform::ControlledEnv env;
  env.SetExecutablePath(zpc_bench::TempPath("host.bin"));
  popCtrl::platform::ScopedEnv installed(&env);
  popCtrl::ResetDecisionLogForTesting();
  popCtrl::SetLogEnabledForTesting(true);
  int32_t category = 0;
  for (auto _ : state) {
    if (popCtrl::IsLogEnabled()) WriteDecisionLine(category, u"weekly");
    benchmark::DoNotOptimize(++category);
  }
  popCtrl::ResetDecisionLogForTesting();
}
BENCHMARK(BM_LogLineSwitchOn);

}  // namespace
