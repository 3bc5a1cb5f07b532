/*
 * Gives the benchmarks a throwaway place to work in and data to work on. Paths come from one
 * folder per process; BenchHost puts a host and its session folder there and points the data root
 * at it. The busy day file goes wherever the data root leads at that moment, so the host must be
 * set up first.
 */
#include "bench_support.h"

#include <cstdlib>
#include <filesystem>
#include <random>

#include <benchmark/benchmark.h>

#include "platform/env.h"
#include "platform/portable/utf.h"
#include "store/data_paths.h"
#include "store/ini_encrypt.h"
#include "store/ini_wrap.h"
#include "store/show_records.h"
#include "support/wide_text.h"

namespace zpc_bench {

namespace {
struct RunDir {
  std::filesystem::path path;
  RunDir() {
    std::random_device rd;
    path = std::filesystem::temp_directory_path() / ("zpcbench-" + std::to_string(rd()));
    std::filesystem::create_directories(path);
  }
  ~RunDir() {
    // The error code keeps a failed removal from throwing, which in a destructor would end the
    // process.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};
}  // namespace

std::u16string TempPath(const std::string& name) {
  static RunDir dir;
  return popCtrl::platform::Utf8ToUtf16((dir.path / name).string());
}

size_t ReadAndDecode(const std::u16string& path) {
  popCtrl::platform::Buffer bytes;
  popCtrl::platform::Env::Get()->ReadFile(path, popCtrl::kMaxIniFileBytes, &bytes);
  std::u16string text;
  popCtrl::platform::AppendUtf8AsUtf16(bytes.data(), bytes.size(), &text, true);
  benchmark::DoNotOptimize(text.data());
  return bytes.size();
}

void WriteBusyDay() {
  popCtrl::ZIniEncrypt day;
  popCtrl::OpenTodayRecord(day);
  // Pop 8, for example, gets c 1 (8 % 7), lt 1718800008 and cns 3 (8 % 5); odd pops get no cns.
  for (int p = 0; p < 1000; ++p) {
    const std::u16string s = u"pop" + popCtrl::FormatInt(p);
    day.SetInt(s, u"c", p % 7);
    day.SetInt(s, u"lt", 1718800000 + p);
    if (p % 2 == 0) day.SetInt(s, u"cns", p % 5);
  }
  day.Save(day.file_path());
}

BenchHost::BenchHost(const std::string& name) {
  const std::u16string dir = TempPath(name);
  const std::string session = popCtrl::platform::Utf16ToUtf8(dir) + "/session";
  std::filesystem::create_directories(session);
  std::filesystem::permissions(session, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  setenv("ZPOPCTRL_SESSION_DIR", session.c_str(), 1);
  env_.SetExecutablePath(dir + u"/host.bin");
  env_.SetNow(1718884800);
  // Comes after the executable path is set, so that the root is not one found for an earlier host.
  popCtrl::ResetDataRoot();
}

BenchHost::~BenchHost() { popCtrl::ResetDataRoot(); }

}  // namespace zpc_bench
