// POSIX registry: HKEY_LOCAL_MACHINE is always a text hive file
// (registry_hive_keys.h); what is POSIX here is where it is by default and
// who may rewrite it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/platform_env.h"
#include "platform/portable/registry_hive_keys.h"
#include "platform/portable/utf.h"

namespace popCtrl::platform {

namespace {

constexpr char kDefaultHive[] = "/etc/zpopctrl/hklm.reg";

}  // namespace

bool PlatformEnv::HiveWritable(const std::u16string& hive) {
  const std::string native = Utf16ToUtf8(hive);
  const size_t slash = native.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : native.substr(0, slash));
  // The rewrite creates a temporary file beside the hive and renames it over
  // the hive, so the folder decides; the hive and the lock file must be
  // writable too, so that a read-only hive reads as HKLM does to a user who
  // is not an administrator.
  // AT_EACCESS: the rights of the effective ids, which the rewrite will use.
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return false;
  for (const std::string& file : {native, native + ".lock"}) {
    if (::faccessat(AT_FDCWD, file.c_str(), F_OK, AT_EACCESS) == 0 &&
        ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0)
      return false;
  }
  return true;
}

std::u16string PlatformEnv::RegistryHivePath() {
  const char* env = std::getenv("ZPOPCTRL_HKLM");
  return Utf8ToUtf16(env != nullptr && env[0] != '\0' ? env : kDefaultHive);
}

int32_t PlatformEnv::OpenRegistryKey(const std::u16string& path, uint32_t access,
                                     std::unique_ptr<RegistryKey>* key) {
  return OpenHiveKey(RegistryHivePath(), path, access, key);
}

int32_t PlatformEnv::CreateRegistryKey(const std::u16string& path, uint32_t access,
                                       std::unique_ptr<RegistryKey>* key, bool* created) {
  return CreateHiveKey(RegistryHivePath(), path, access, key, created);
}

}  // namespace popCtrl::platform
