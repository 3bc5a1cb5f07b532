#include "module_client.h"

#include <cstdio>

#include "platform/dynlib.h"
#include "platform/env.h"
#include "platform/utf.h"

namespace popctl {

namespace pf = popCtrl::platform;

bool ModuleClient::Load(std::string* error) {
  std::u16string exe = pf::Env::Get()->ExecutablePath();
  const size_t slash = exe.rfind(u'/');
  const std::u16string beside = exe.substr(0, slash == std::u16string::npos ? 0 : slash + 1);
  // Beside popctl (a host folder, the build tree), else the installed
  // library by its soname.
  std::string why;
  for (const std::u16string& candidate : {beside + pf::SharedLibraryFileName(u"zpopctrl"),
                                          pf::SharedLibraryFileName(u"zpopctrl", 1)}) {
    std::string error;
    library_ = pf::LoadSharedLibrary(candidate, &error);
    if (library_ != nullptr) {
      path = candidate;
      break;
    }
    why += "\n  " + error;
  }
  if (library_ == nullptr) {
    *error = "cannot load the module:" + why;
    return false;
  }
  get_class_object = reinterpret_cast<decltype(get_class_object)>(
      pf::FindSymbol(library_, "VxDllGetClassObject"));
  get_class_count = reinterpret_cast<decltype(get_class_count)>(
      pf::FindSymbol(library_, "VxDllGetClassCount"));
  get_class_info = reinterpret_cast<decltype(get_class_info)>(
      pf::FindSymbol(library_, "VxDllGetClassInfo"));
  can_unload_now = reinterpret_cast<decltype(can_unload_now)>(
      pf::FindSymbol(library_, "VxDllCanUnloadNow"));
  if (!get_class_object || !get_class_count || !get_class_info || !can_unload_now) {
    *error = pf::Utf16ToUtf8(path) + " lacks an export";
    return false;
  }
  return true;
}

IPopControl2* CreatePopControl(ModuleClient& module) {
  void* object = nullptr;
  const HRESULT hr = module.get_class_object(&CLSID_ZPopControl, &IID_IPopControl2, &object);
  if (Failed(hr) || object == nullptr) {
    std::fprintf(stderr, "popctl: VxDllGetClassObject failed: 0x%08X\n",
                 static_cast<unsigned>(hr));
    return nullptr;
  }
  return static_cast<IPopControl2*>(object);
}

}  // namespace popctl
