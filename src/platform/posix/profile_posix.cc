// POSIX profile strings: there are no system calls for them, so our own
// reader (profile.h) answers.
#include "platform/platform_env.h"
#include "platform/portable/profile_reader.h"

namespace popCtrl::platform {

uint32_t PlatformEnv::ReadProfileString(const std::u16string& section, const std::u16string& key,
                                        const std::u16string& default_value, char16_t* buffer,
                                        uint32_t size, const std::u16string& path) {
  return profile_reader::ReadString(section, key, default_value, buffer, size, path);
}

int32_t PlatformEnv::ReadProfileInt(const std::u16string& section, const std::u16string& key,
                                    int32_t default_value, const std::u16string& path) {
  return profile_reader::ReadInt(section, key, default_value, path);
}

}  // namespace popCtrl::platform
