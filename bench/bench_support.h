// Shared pieces of the benchmarks.
#ifndef ZPOPCTRL_BENCH_BENCH_SUPPORT_H_
#define ZPOPCTRL_BENCH_BENCH_SUPPORT_H_

#include <string>

namespace zpc_bench {

// A path in a temporary folder made for this benchmark run (removed at exit).
std::u16string TempPath(const std::string& name);

}  // namespace zpc_bench

#endif  // ZPOPCTRL_BENCH_BENCH_SUPPORT_H_
