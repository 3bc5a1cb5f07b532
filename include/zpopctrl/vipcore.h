// The VIP library: what the module asks of libzvipcore.so (zvipcore.dll).
//
// The module loads the library on demand, calls its export ZVipGetClassObject
// with IID_IZVipUserInfo, initialises the object it receives, asks it for the
// user-info text, uninitialises and releases it, and unloads the library
// again, all within one query. The text is a JSON object whose integer member
// "viplevel" is the user's VIP level. A library may be built against this
// header alone; BSTRs are exchanged through libc (zpopctrl/bstr.h), or on
// Windows through the system's SysAllocString and SysFreeString.
//
// On Windows the export and every method are __stdcall (ZPC_CALL), as the
// module's own exports are, and the export's name must be undecorated
// ("ZVipGetClassObject", not "_ZVipGetClassObject@8"): list it in a .def
// file, as tools/zvipcore/zvipcore.def does.
#ifndef ZPOPCTRL_VIPCORE_H_
#define ZPOPCTRL_VIPCORE_H_

#if !defined(__cplusplus)
#error "zpopctrl/vipcore.h is C++ only (VIP libraries); C hosts need zpopctrl/popcontrol.h"
#endif

#include <zpopctrl/bstr.h>
#include <zpopctrl/types.h>

// {87B62058-1E8C-4307-902C-0E7C7C5D039F}
constexpr GUID IID_IZVipUserInfo = {
    0x87B62058, 0x1E8C, 0x4307, {0x90, 0x2C, 0x0E, 0x7C, 0x7C, 0x5D, 0x03, 0x9F}};

struct IZVipUserInfo : IUnknown {
  // Slot 3. caller identifies the asking component (10001 for the pop
  // control); try_no is the suite's TryNo value (0 when it has none). A
  // negative result makes the module give up the query.
  virtual HRESULT ZPC_CALL Initialize(int32_t caller, int32_t try_no) = 0;
  // Slot 4. Called before the last Release; the result is ignored.
  virtual HRESULT ZPC_CALL Uninitialize() = 0;
  // Slot 5. Not called by the module; it holds the place of the slot.
  virtual HRESULT ZPC_CALL Reserved() = 0;
  // Slot 6. Stores the user-info text in *info (allocated with
  // SysAllocString; the caller frees it with SysFreeString), or null when
  // there is none. The module sets *info to null before the call and ignores
  // the result; only a non-null text counts.
  virtual HRESULT ZPC_CALL GetUserInfo(BSTR* info) = 0;

 protected:
  ~IZVipUserInfo() = default;
};

extern "C" {
// The library's one export. Stores an object implementing *iid, with one
// reference for the caller, in *out and returns S_OK; E_NOINTERFACE (and
// *out null) for an interface it does not know.
HRESULT ZPC_CALL ZVipGetClassObject(const GUID* iid, void** out);
}

#endif  // ZPOPCTRL_VIPCORE_H_
