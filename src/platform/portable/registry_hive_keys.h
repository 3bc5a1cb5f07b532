// Keys of HKEY_LOCAL_MACHINE kept in a text hive file, with the contract of
// registry.h. Platform-neutral: the POSIX registry is always such a file, the
// Windows one when ZPOPCTRL_HKLM names one. The file is read and rewritten
// through the Env; only the writability check is per platform.
#ifndef ZPOPCTRL_PLATFORM_PORTABLE_REGISTRY_HIVE_KEYS_H_
#define ZPOPCTRL_PLATFORM_PORTABLE_REGISTRY_HIVE_KEYS_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/registry.h"

namespace popCtrl::platform {

// OpenRegistryKey (registry.h) in the hive file at hive.
int32_t OpenHiveKey(const std::u16string& hive, const std::u16string& path, uint32_t access,
                    std::unique_ptr<RegistryKey>* key);

// CreateRegistryKey (registry.h) in the hive file at hive.
int32_t CreateHiveKey(const std::u16string& hive, const std::u16string& path, uint32_t access,
                      std::unique_ptr<RegistryKey>* key, bool* created);

// Whether the caller may rewrite the hive at hive_path: create a temporary
// file in its folder and rename it over the hive, and write the hive and its
// lock file where they exist. One per platform (posix/, win32/); the hive
// keys ask it unless a test replaced it (SetHiveWritableCheckForTesting).
// Looks only.
bool HiveWritable(const std::u16string& hive_path);

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_PORTABLE_REGISTRY_HIVE_KEYS_H_
