#include <dlfcn.h>

#include "platform/dynlib.h"
#include "platform/utf.h"

namespace popCtrl::platform {

LibraryHandle LoadSharedLibrary(const std::u16string& path) {
  return ::dlopen(Utf16ToUtf8(path).c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindSymbol(LibraryHandle library, const char* name) {
  if (library == nullptr) return nullptr;
  return ::dlsym(library, name);
}

void FreeSharedLibrary(LibraryHandle library) {
  if (library != nullptr) ::dlclose(library);
}

}  // namespace popCtrl::platform
