// popctl's view of the module: loaded at run time, reached through its exports.
#ifndef ZPOPCTRL_TOOLS_POPCTL_MODULE_CLIENT_H_
#define ZPOPCTRL_TOOLS_POPCTL_MODULE_CLIENT_H_

#include <string>

#include <zpopctrl/popcontrol.h>

#include "platform/dynlib.h"

namespace popctl {

class ModuleClient {
 public:
  ModuleClient() = default;
  ModuleClient(const ModuleClient&) = delete;
  ModuleClient& operator=(const ModuleClient&) = delete;
  // The module stays loaded until popctl ends: what its start-up made lives
  // for the process, and an unload would only strand it.
  ~ModuleClient() = default;

  // Loads libzpopctrl.so (zpopctrl.dll) from beside popctl, else the
  // installed libzpopctrl.so.1 by the loader's search. On failure *error has the loader's words for
  // each try.
  bool Load(std::string* error);

  decltype(&VxDllGetClassObject) get_class_object = nullptr;
  decltype(&VxDllGetClassCount) get_class_count = nullptr;
  decltype(&VxDllGetClassInfo) get_class_info = nullptr;
  decltype(&VxDllCanUnloadNow) can_unload_now = nullptr;
  std::u16string path;  // what was loaded: the file name or path asked for
  popCtrl::platform::LibraryHandle library() const { return library_; }

 private:
  popCtrl::platform::LibraryHandle library_ = nullptr;
};

// The version in the module file's "@(#)zpopctrl <version>" string; empty
// when the file cannot be read or holds none.
std::string ModuleFileVersion(const std::u16string& path);

// A pop name in the form the interface takes (wchar_t on Windows).
inline const ZPC_WCHAR* InterfaceText(const std::u16string& text) {
  return reinterpret_cast<const ZPC_WCHAR*>(text.c_str());
}

// Creates a pop-control object; null (and a message on stderr) on failure.
IPopControl2* CreatePopControl(ModuleClient& module);

}  // namespace popctl

#endif  // ZPOPCTRL_TOOLS_POPCTL_MODULE_CLIENT_H_
