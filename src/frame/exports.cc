// The module's four exported functions.
#include <zpopctrl/popcontrol.h>

#include "frame/class_registry.h"

// On Windows the .def file names the exports; elsewhere everything but these
// four is hidden.
#if defined(_WIN32)
#define ZPC_EXPORT
#else
#define ZPC_EXPORT __attribute__((visibility("default")))
#endif

using popCtrl::ClassRegistry;

// Hands back an instance, not a class factory: iid is what the new object itself is asked for. A
// null argument or an unregistered class returns before *out is written.
extern "C" ZPC_EXPORT HRESULT ZPC_CALL VxDllGetClassObject(const GUID* clsid, const GUID* iid,
                                                           void** out) {
  if (clsid == nullptr || iid == nullptr || out == nullptr) return E_POINTER;
  const popCtrl::ClassRegistration* entry = ClassRegistry::Get().FindClass(*clsid);
  if (entry == nullptr) return NTE_NOT_FOUND;
  return entry->factory(iid, out);
}

extern "C" ZPC_EXPORT HRESULT ZPC_CALL VxDllGetClassCount(uint32_t* count) {
  if (count == nullptr) return E_POINTER;
  *count = ClassRegistry::Get().count();
  return S_OK;
}

extern "C" ZPC_EXPORT HRESULT ZPC_CALL VxDllGetClassInfo(ClassInfo* infos, int32_t count) {
  if (infos == nullptr) return S_FALSE;
  int32_t written = 0;
  for (const auto& entry : ClassRegistry::Get().classes()) {
    // Widened to 64 bits so that the lowest int32_t minus 1 cannot overflow. With count 0 the test
    // is 0 > -1, so nothing is written; a negative count stops there too.
    if (written > static_cast<int64_t>(count) - 1) break;
    infos[written].clsid = entry.second.clsid;
    infos[written].name = entry.second.name;
    infos[written].reserved = entry.second.reserved;
    ++written;
  }
  return S_OK;
}

extern "C" ZPC_EXPORT HRESULT ZPC_CALL VxDllCanUnloadNow() {
  // An object locks the module at its first AddRef and unlocks it after its last Release, so
  // S_FALSE means one is still held.
  return ClassRegistry::Get().lock_count() != 0 ? S_FALSE : S_OK;
}
