#include "bench_support.h"

#include <cstdlib>
#include <filesystem>
#include <random>

#include <benchmark/benchmark.h>

#include "platform/env.h"
#include "platform/utf.h"
#include "store/ini_wrap.h"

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

}  // namespace zpc_bench
