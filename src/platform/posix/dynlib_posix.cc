// The POSIX loader: dlopen, dlsym, dlclose.
#include <dlfcn.h>
#include <link.h>

#include <string>

#include "platform/platform_env.h"
#include "platform/portable/utf.h"

namespace popCtrl::platform {

// A negative major_version leaves the suffix off: "foo" gives "libfoo.so" for -1, "libfoo.so.0"
// for 0 and "libfoo.so.2" for 2.
std::u16string PlatformEnv::SharedLibraryFileName(const std::u16string& name, int major_version) {
  std::u16string file = u"lib" + name + u".so";
  if (major_version >= 0) file += u"." + Utf8ToUtf16(std::to_string(major_version));
  return file;
}

LibraryHandle PlatformEnv::LoadSharedLibrary(const std::u16string& path, std::string* error) {
  // RTLD_NOW binds undefined functions here, so a missing one fails the load and not a later call;
  // RTLD_LOCAL keeps the library's symbols out of the lookups of libraries loaded after it.
  LibraryHandle library = ::dlopen(Utf16ToUtf8(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr && error != nullptr) {
    const char* why = ::dlerror();
    *error = why != nullptr ? why : "";
  }
  return library;
}

std::u16string PlatformEnv::LibraryFilePath(LibraryHandle library) {
  struct link_map* map = nullptr;
  if (library == nullptr || ::dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr ||
      map->l_name == nullptr)
    return std::u16string();
  return Utf8ToUtf16(map->l_name);
}

void* PlatformEnv::FindSymbol(LibraryHandle library, const char* name) {
  // In glibc a null handle is RTLD_DEFAULT: without this test dlsym would search the process's
  // global scope.
  if (library == nullptr) return nullptr;
  return ::dlsym(library, name);
}

// Gives back one load; the loader counts them, so the library stays mapped while others hold it.
void PlatformEnv::FreeSharedLibrary(LibraryHandle library) {
  if (library != nullptr) ::dlclose(library);
}

bool PlatformEnv::IsSharedLibraryLoaded(const std::u16string& path) {
  // RTLD_NOLOAD hands out a load of a library that is mapped, and nothing
  // otherwise; that load is given back at once.
  LibraryHandle library = ::dlopen(Utf16ToUtf8(path).c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
  if (library == nullptr) return false;
  ::dlclose(library);
  return true;
}

}  // namespace popCtrl::platform
