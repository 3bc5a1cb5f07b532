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

void PrepareLogFolderAndSwitch(bool make_folder) {
  // Without a host folder nothing is made: a folder relative to the current
  // directory would land wherever the host happens to be.
  const std::u16string folder = HostFolderPath(u"log");
  // kOk when the folder is there; a plain file named "log" is left alone.
  if (make_folder && !folder.empty()) platform::Env::Get()->CreateDirectories(folder);
  const bool on = ReadLogSwitch(LogSwitchKey(GetHostProductCode()));
  log_internal::g_log_switch.store(on, std::memory_order_relaxed);
}

}  // namespace popCtrl
