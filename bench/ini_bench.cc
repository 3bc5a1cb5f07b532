// INI loading and saving beside the cost of only reading the bytes and
// decoding them to UTF-16: the model should stay within a few times that.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "platform/env.h"
#include "platform/utf.h"
#include "store/ini_encrypt.h"
#include "store/ini_wrap.h"
#include "support/wide_text.h"

namespace {

using namespace popCtrl;

// A day-record-like file: sections of four keys each, about 50 bytes a
// section, padded with more sections up to the size asked for.
template <class Model>
std::u16string MakeFile(const std::string& name, size_t target_bytes) {
  Model m;
  for (int i = 0; m.empty() || i < 1000 || i * 50 < static_cast<int>(target_bytes); ++i) {
    // Zero-padded, so that the sections come in order and setting up a large
    // file does not insert into the middle of the table.
    std::u16string number = FormatInt(i);
    const std::u16string section = u"pop" + std::u16string(6 - number.size(), u'0') + number;
    m.SetInt(section, u"c", i % 50);
    m.SetInt(section, u"lt", 1700000000 + i);
    m.SetInt(section, u"vc", i % 3);
    m.SetInt(section, u"cns", i % 11);
  }
  const std::u16string path = zpc_bench::TempPath(name);
  m.Save(path);
  return path;
}

void ReadAndDecode(benchmark::State& state, const std::u16string& path) {
  size_t size = 0;
  for (auto _ : state) size = zpc_bench::ReadAndDecode(path);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}

template <class Model>
void LoadModel(benchmark::State& state, const std::u16string& path) {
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
  const std::u16string out = path + u".out";
  for (auto _ : state) benchmark::DoNotOptimize(m.Save(out));
}

const std::u16string& Plain50K() {
  static const std::u16string p = MakeFile<ZIniWrapEx>("plain50k.ini", 50000);
  return p;
}
const std::u16string& Plain2M() {
  static const std::u16string p = MakeFile<ZIniWrapEx>("plain2m.ini", 2000000);
  return p;
}
const std::u16string& Scrambled50K() {
  static const std::u16string p = MakeFile<ZIniEncrypt>("scr50k", 50000);
  return p;
}
const std::u16string& Scrambled2M() {
  static const std::u16string p = MakeFile<ZIniEncrypt>("scr2m", 2000000);
  return p;
}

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
