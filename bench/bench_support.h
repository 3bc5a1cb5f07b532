// Shared pieces of the benchmarks.
#ifndef ZPOPCTRL_BENCH_BENCH_SUPPORT_H_
#define ZPOPCTRL_BENCH_BENCH_SUPPORT_H_

#include <cstddef>
#include <string>

namespace zpc_bench {

// A path in a temporary folder made for this benchmark run (removed at exit).
std::u16string TempPath(const std::string& name);

// The baseline of the loaders: reads the whole file into fresh memory and
// decodes it to UTF-16 as a load does. Returns the bytes read.
size_t ReadAndDecode(const std::u16string& path);

}  // namespace zpc_bench

#endif  // ZPOPCTRL_BENCH_BENCH_SUPPORT_H_
