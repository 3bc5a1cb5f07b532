/*
 * Finds the module library, loads it at run time, binds its four exports to function pointers and
 * creates the pop-control object through them. Load has to succeed before CreatePopControl, which
 * calls through one of those pointers. ModuleFileVersion needs no loaded module: it searches the
 * bytes of a library file.
 */
#include "module_client.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "frame/module.h"
#include "output.h"
#include "platform/dynlib.h"
#include "platform/env.h"
#include "platform/process.h"
#include "platform/portable/utf.h"

namespace popctl {

namespace pf = popCtrl::platform;

bool ModuleClient::Load(Mode mode, std::string* error) {
  std::u16string exe = pf::Env::Get()->ExecutablePath();
  const size_t slash = exe.rfind(u'/');
  // The slash is kept: "/opt/host/popctl" has its last one at 9, so this is "/opt/host/". A path
  // without a slash leaves it empty, and the first candidate is then the bare file name.
  const std::u16string beside = exe.substr(0, slash == std::u16string::npos ? 0 : slash + 1);
  // Beside popctl (a host folder, the build tree), else the installed
  // library by its soname.
  std::string why;
  // The start-up reads it while the library loads; nothing else later.
  if (mode == kReadOnly) pf::SetProcessEnvironmentVariable(popCtrl::kReadOnlyLoadVariable, "1");
  for (const std::u16string& candidate : {beside + pf::SharedLibraryFileName(u"zpopctrl"),
                                          pf::SharedLibraryFileName(u"zpopctrl", 1)}) {
    // Shadows the parameter on purpose of the loop: each try's message is gathered in why, and the
    // caller's string is written only when both tries have failed.
    std::string error;
    library_ = pf::LoadSharedLibrary(candidate, &error);
    if (library_ != nullptr) {
      path = candidate;
      break;
    }
    why += "\n  " + error;
  }
  if (mode == kReadOnly) pf::SetProcessEnvironmentVariable(popCtrl::kReadOnlyLoadVariable, nullptr);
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
  // On this failure library_ and path stay set, so callers must go by the return value and not by
  // library().
  if (!get_class_object || !get_class_count || !get_class_info || !can_unload_now) {
    *error = pf::Utf16ToUtf8(path) + " lacks an export";
    return false;
  }
  return true;
}

std::string ModuleFileVersion(const std::u16string& path) {
  constexpr uint64_t kMaxModuleBytes = uint64_t{1} << 30;
  pf::Buffer bytes;
  if (pf::Env::Get()->ReadFile(path, kMaxModuleBytes, &bytes) != pf::Status::kOk) return "";
  const std::string_view file(bytes.data(), bytes.size());
  constexpr std::string_view kMark = "@(#)zpopctrl ";
  const size_t at = file.find(kMark);
  if (at == std::string_view::npos) return "";
  // Takes the run of digits and dots after the first mark: "@(#)zpopctrl 1.4.2" followed by a zero
  // byte gives "1.4.2". A run that reaches the end of the file is taken whole.
  const size_t from = at + kMark.size();
  const size_t end = file.find_first_not_of("0123456789.", from);
  return std::string(file.substr(from, (end == std::string_view::npos ? file.size() : end) - from));
}

IPopControl2* CreatePopControl(ModuleClient& module) {
  void* object = nullptr;
  const HRESULT hr = module.get_class_object(&CLSID_ZPopControl, &IID_IPopControl2, &object);
  if (Failed(hr) || object == nullptr) {
    PrintError("VxDllGetClassObject failed: 0x%08X", static_cast<unsigned>(hr));
    return nullptr;
  }
  return static_cast<IPopControl2*>(object);
}

}  // namespace popctl
