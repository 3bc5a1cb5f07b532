#include "frame/pop_control.h"

#include <new>
#include <system_error>

#include "frame/class_registry.h"

namespace popCtrl {

HRESULT ZPopCtrlImplement::Create(const GUID* iid, void** out) {
  ZPopCtrlImplement* object = nullptr;
  try {
    object = new ZPopCtrlImplement();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::system_error&) {
    return E_OUTOFMEMORY;
  }
  const HRESULT hr = object->QueryInterface(ZpcIid(iid), out);
  // No reference was taken on failure, so the object goes without Release.
  if (Failed(hr)) delete object;
  return hr;
}

HRESULT ZPopCtrlImplement::QueryInterface(ZPC_REFIID iid_ref, void** out) {
  const GUID& iid = *ZpcIidAddress(iid_ref);
  if (iid == IID_IUnknown || iid == IID_IPopControl || iid == IID_IPopControl2) {
    *out = static_cast<IPopControl2*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ZPC_ULONG ZPopCtrlImplement::AddRef() {
  const uint32_t count = ref_count_.Increment();
  if (count == 1) ClassRegistry::Get().LockModule();
  return count;
}

ZPC_ULONG ZPopCtrlImplement::Release() {
  const uint32_t count = ref_count_.Decrement();
  if (count != 0) return count;
  delete this;
  ClassRegistry::Get().UnlockModule();
  return 0;
}

// No error reaches the host: whatever escapes the decision (memory running
// out, above all) makes the call answer 0.
template <class Call>
BOOL ZPopCtrlImplement::Guarded(Call call) {
  try {
    std::lock_guard<platform::RecursiveLock> hold(lock_);
    return call();
  } catch (...) {
    return 0;
  }
}

// Pop names cross the boundary as the platform's UTF-16 unit (wchar_t on
// Windows); inside they are char16_t, of the same size and encoding.
static const char16_t* Units(const ZPC_WCHAR* pop_name) {
  static_assert(sizeof(ZPC_WCHAR) == sizeof(char16_t), "pop names are UTF-16");
  return reinterpret_cast<const char16_t*>(pop_name);
}

BOOL ZPopCtrlImplement::CanShow(int32_t category, const ZPC_WCHAR* pop_name) {
  return Guarded([&] { return decision_.CanShow(category, Units(pop_name)); });
}

BOOL ZPopCtrlImplement::CanShowEx(int32_t category, const ZPC_WCHAR* pop_name, int32_t* reasons) {
  return Guarded([&] { return decision_.CanShowEx(category, Units(pop_name), reasons); });
}

BOOL ZPopCtrlImplement::SetPopShowed(int32_t category, const ZPC_WCHAR* pop_name) {
  if (pop_name == nullptr) return 0;  // before the lock, and without a log line
  return Guarded([&] { return decision_.SetPopShowed(category, Units(pop_name)); });
}

BOOL ZPopCtrlImplement::SetPopDisappeared(int32_t vc, int32_t category, const ZPC_WCHAR* pop_name) {
  if (pop_name == nullptr) return 0;
  return Guarded([&] { return decision_.SetPopDisappeared(vc, category, Units(pop_name)); });
}

}  // namespace popCtrl
