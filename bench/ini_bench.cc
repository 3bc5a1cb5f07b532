// INI loading and saving beside the cost of only reading the bytes and
// decoding them to UTF-16: the model should stay within a few times that.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "platform/env.h"
#include "platform/portable/utf.h"
#include "store/ini_encrypt.h"
#include "store/ini_wrap.h"
#include "support/wide_text.h"

namespace {

using namespace popCtrl;

void ReadAndDecode(benchmark::State& state, const std::u16string& path) {
  size_t size = 0;
  for (auto _ : state) size = zpc_bench::ReadAndDecode(path);
  // The file does not change during the run, so the size of the last read holds for each iteration
  // and the product is the total.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}

template <class Model>
void LoadModel(benchmark::State& state, const std::u16string& path) {
  // A fresh model each time, so building and destroying it is timed too. The file stays the same
  // between iterations, so this is the cost of loading an unchanged file, not of a parse forced by
  // a rewrite.
  for (auto _ : state) {
    Model m;
    m.Load(path, 0);
    benchmark::DoNotOptimize(m.GetInt(u"pop000000", u"c", 0));
  }
}

template <class Model>
void SaveModel(benchmark::State& state, const std::u16string& path) {
  Model m;
  m.Load(path, 0);
  // Saves go to a second file, because the source is shared with the other benchmarks of the same
  // size.
  const std::u16string out = path + u".out";
  for (auto _ : state) benchmark::DoNotOptimize(m.Save(out));
}

// The static writes the file on first use and shares it afterwards, so a filtered run makes just
// the files it needs. 50000 bytes at 50 a section gives 1000 sections.
const std::u16string& Plain50K() {
  static const std::u16string p = zpc_bench::MakeDayLikeFile<ZIniWrapEx>("plain50k.ini", 50000);
  return p;
}
// Here 2000000 / 50 gives 40000 sections, pop000000 to pop039999.
const std::u16string& Plain2M() {
  static const std::u16string p = zpc_bench::MakeDayLikeFile<ZIniWrapEx>("plain2m.ini", 2000000);
  return p;
}
const std::u16string& Scrambled50K() {
  static const std::u16string p = zpc_bench::MakeDayLikeFile<ZIniEncrypt>("scr50k", 50000);
  return p;
}
const std::u16string& Scrambled2M() {
  static const std::u16string p = zpc_bench::MakeDayLikeFile<ZIniEncrypt>("scr2m", 2000000);
  return p;
}

// The path is an argument, so the file is made before the timed loop starts, in this and the
// wrappers below.
void BM_ReadDecode_50K(benchmark::State& s) { ReadAndDecode(s, Plain50K()); }
void BM_IniWrapLoad_50K(benchmark::State& s) { LoadModel<ZIniWrapEx>(s, Plain50K()); }
void BM_IniEncryptLoad_50K(benchmark::State& s) { LoadModel<ZIniEncrypt>(s, Scrambled50K()); }
void BM_IniWrapSave_50K(benchmark::State& s) { SaveModel<ZIniWrapEx>(s, Plain50K()); }
void BM_ReadDecode_2M(benchmark::State& s) { ReadAndDecode(s, Plain2M()); }
void BM_IniWrapLoad_2M(benchmark::State& s) { LoadModel<ZIniWrapEx>(s, Plain2M()); }
void BM_IniEncryptLoad_2M(benchmark::State& s) { LoadModel<ZIniEncrypt>(s, Scrambled2M()); }
void BM_IniWrapSave_2M(benchmark::State& s) { SaveModel<ZIniWrapEx>(s, Plain2M()); }

BENCHMARK(BM_ReadDecode_50K);
BENCHMARK(BM_IniWrapLoad_50K);
BENCHMARK(BM_IniEncryptLoad_50K);
BENCHMARK(BM_IniWrapSave_50K);
BENCHMARK(BM_ReadDecode_2M);
BENCHMARK(BM_IniWrapLoad_2M);
BENCHMARK(BM_IniEncryptLoad_2M);
BENCHMARK(BM_IniWrapSave_2M);

}  // namespace
