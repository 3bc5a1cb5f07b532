// An Env that serves one path from memory, so that readers which take a path
// see the fuzz input as a file without one being written per run.
#ifndef ZPOPCTRL_FUZZ_INPUT_ENV_H_
#define ZPOPCTRL_FUZZ_INPUT_ENV_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "platform/testing.h"
#include "utf16_bytes.h"  // from tests/

namespace zpc_fuzz {

namespace pf = popCtrl::platform;

class InputEnv : public pf::EnvWrapper {
 public:
  // The path whose content is the input; everything else is the real Env's.
  static inline const std::u16string kPath = u"/zpc-fuzz/input.ini";

  // Installs itself while it lives.
  InputEnv() : EnvWrapper(pf::DefaultEnv()) {}

  // The bytes must outlive the reads.
  void Set(std::string_view bytes) { bytes_ = bytes; }

  pf::Status Stat(const std::u16string& path, pf::FileInfo* info) override {
    if (path != kPath) return EnvWrapper::Stat(path, info);
    info->is_directory = false;
    info->size = bytes_.size();
    return pf::Status::kOk;
  }
  pf::Status ReadFile(const std::u16string& path, uint64_t max_bytes, pf::Buffer* out) override {
    if (path != kPath) return EnvWrapper::ReadFile(path, max_bytes, out);
    if (bytes_.size() > max_bytes) return pf::Status::kTooLarge;
    if (!out->Resize(bytes_.size())) return pf::Status::kIoError;
    if (!bytes_.empty()) std::memcpy(out->data(), bytes_.data(), bytes_.size());
    return pf::Status::kOk;
  }

 private:
  std::string_view bytes_;
  pf::ScopedEnv installed_{this};
};

using zpc_test::Utf16BeBytes;
using zpc_test::Utf16LeBytes;

}  // namespace zpc_fuzz

#endif  // ZPOPCTRL_FUZZ_INPUT_ENV_H_
