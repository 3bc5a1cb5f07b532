#include <dlfcn.h>
#include <link.h>

#include <string>

#include "platform/dynlib.h"
#include "platform/utf.h"

namespace popCtrl::platform {

namespace {
thread_local std::string t_last_error;  // dlerror() of the last failed load
}  // namespace

std::u16string SharedLibraryFileName(const std::u16string& name, int major_version) {
  std::u16string file = u"lib" + name + u".so";
  if (major_version >= 0) file += u"." + Utf8ToUtf16(std::to_string(major_version));
  return file;
}

LibraryHandle LoadSharedLibrary(const std::u16string& path) {
  LibraryHandle library = ::dlopen(Utf16ToUtf8(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = ::dlerror();
    t_last_error = why != nullptr ? why : "";
  }
  return library;
}

std::string LastLoadError() { return t_last_error; }

std::u16string LibraryFilePath(LibraryHandle library) {
  struct link_map* map = nullptr;
  if (library == nullptr || ::dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr ||
      map->l_name == nullptr)
    return std::u16string();
  return Utf8ToUtf16(map->l_name);
}

void* FindSymbol(LibraryHandle library, const char* name) {
  if (library == nullptr) return nullptr;
  return ::dlsym(library, name);
}

void FreeSharedLibrary(LibraryHandle library) {
  if (library != nullptr) ::dlclose(library);
}

}  // namespace popCtrl::platform
