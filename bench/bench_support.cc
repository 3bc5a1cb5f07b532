#include "bench_support.h"

#include <cstdlib>
#include <filesystem>
#include <random>

#include "platform/utf.h"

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

}  // namespace zpc_bench
