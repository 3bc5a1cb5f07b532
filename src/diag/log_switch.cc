// The start-up half of the decision log: the "log" folder and the switch.
#include <cstdint>
#include <memory>
#include <string>

#include "diag/decision_log.h"
#include "host/host_product.h"
#include "platform/env.h"
#include "platform/registry.h"

namespace popCtrl {

namespace {

// Makes sure of <folder of the host executable>/log. Without a host path
// nothing is made: a folder relative to the current directory would land
// wherever the host happens to be.
void MakeLogFolder() {
  platform::Env* env = platform::Env::Get();
  const std::u16string exe = env->ExecutablePath();
  const size_t slash = exe.rfind(u'/');
  if (exe.empty() || slash == std::u16string::npos) return;
  const std::u16string folder = exe.substr(0, slash + 1) + u"log";
  // kOk when the folder is there; a plain file named "log" is left alone.
  env->CreateDirectories(folder);
}

// True only when "needWriteLog" under key_path is a REG_DWORD other than 0.
bool ReadLogSwitch(const std::u16string& key_path) {
  std::unique_ptr<platform::RegistryKey> key;
  if (platform::OpenRegistryKey(key_path, platform::kKeyRead | platform::kKeyWow64_32Key, &key) !=
          platform::kErrorSuccess ||
      key == nullptr)
    return false;
  unsigned char data[4] = {};
  uint32_t size = sizeof data;
  uint32_t type = platform::kRegNone;
  // A value of more than four bytes fails here with kErrorMoreData.
  if (key->QueryValue(u"needWriteLog", &type, data, &size) != platform::kErrorSuccess) return false;
  if (type != platform::kRegDword) return false;
  const uint32_t value = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                         static_cast<uint32_t>(data[2]) << 16 |
                         static_cast<uint32_t>(data[3]) << 24;
  return value != 0;
}

}  // namespace

void PrepareLogFolderAndSwitch() {
  MakeLogFolder();
  const bool on = ReadLogSwitch(LogSwitchKey(GetHostProductCode()));
  log_internal::g_log_switch.store(on, std::memory_order_relaxed);
}

}  // namespace popCtrl
