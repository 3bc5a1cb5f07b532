// A host that loads the module on demand and unloads it when done, again and
// again, as a long-running host does: the module must leave nothing behind
// and must load again.
//
// unload_host MODULE CYCLES: each cycle loads MODULE, asks, shows, asks again
// and withdraws a pop through IPopControl2, releases the object, checks that
// VxDllCanUnloadNow says S_OK, unloads the module and checks that it is no
// longer mapped and that the process holds no more files and handles open
// than before the first load. Exits 0 after the last cycle; at the first step
// that went otherwise, prints the cycle and the step and exits 1.
#include <zpopctrl/popcontrol.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dynlib.h"
#include "platform/process.h"
#include "platform/portable/utf.h"

namespace {

namespace pf = popCtrl::platform;

int Fail(long cycle, const std::string& what) {
  std::fprintf(stderr, "cycle %ld: %s\n", cycle, what.c_str());
  return 1;
}

template <class Fn>
Fn Export(pf::LibraryHandle library, const char* name) {
  return reinterpret_cast<Fn>(pf::FindSymbol(library, name));
}

// One load, use, release and unload; empty when every step went as expected.
std::string Cycle(const std::u16string& module) {
  std::string error;
  pf::LibraryHandle library = pf::LoadSharedLibrary(module, &error);
  if (library == nullptr) return "load: " + error;
  auto get_class_object = Export<decltype(&VxDllGetClassObject)>(library, "VxDllGetClassObject");
  auto can_unload_now = Export<decltype(&VxDllCanUnloadNow)>(library, "VxDllCanUnloadNow");
  if (get_class_object == nullptr || can_unload_now == nullptr) return "exports";
  void* out = nullptr;
  if (get_class_object(&CLSID_ZPopControl, &IID_IPopControl2, &out) != S_OK || out == nullptr)
    return "VxDllGetClassObject";
  auto* pop = static_cast<IPopControl2*>(out);
  if (can_unload_now() != S_FALSE) return "VxDllCanUnloadNow with an object alive";
  // CanShowEx, which leaves out the intervals: the cycles follow each other
  // within a second.
  const ZPC_WCHAR* name = ZPC_TEXT("Welcome");
  int32_t reasons = 0;
  if (pop->CanShowEx(7, name, &reasons) != 1 || reasons != 0) return "CanShowEx";
  if (pop->SetPopShowed(7, name) != 1) return "SetPopShowed";
  if (pop->CanShowEx(7, name, &reasons) != 0 || (reasons & 1) == 0) return "CanShowEx on screen";
  if (pop->SetPopDisappeared(0, 7, name) != 1) return "SetPopDisappeared";
  if (pop->Release() != 0) return "Release";
  if (can_unload_now() != S_OK) return "VxDllCanUnloadNow after the last Release";
  pf::FreeSharedLibrary(library);
  if (pf::IsSharedLibraryLoaded(module)) return "still loaded after it was freed";
  return std::string();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Fail(0, "usage: unload_host MODULE CYCLES");
  const std::u16string module = pf::Utf8ToUtf16(argv[1]);
  const long cycles = std::strtol(argv[2], nullptr, 10);
  const size_t handles = pf::OpenHandleCount();
  for (long cycle = 1; cycle <= cycles; ++cycle) {
    const std::string failed = Cycle(module);
    if (!failed.empty()) return Fail(cycle, failed);
    const size_t now = pf::OpenHandleCount();
    if (now > handles)
      return Fail(cycle, std::to_string(now - handles) + " more files or handles open after it");
  }
  return 0;
}
