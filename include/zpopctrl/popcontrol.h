// The pop-control component: its class, its interfaces and the module's exports.
//
// A host loads libzpopctrl.so (zpopctrl.dll on Windows), calls VxDllGetClassObject with
// CLSID_ZPopControl and one of the three interface identifiers, and holds the one reference it
// receives. Every operation may be called from any thread; calls on one object
// are serialised by the object.
#ifndef ZPOPCTRL_POPCONTROL_H_
#define ZPOPCTRL_POPCONTROL_H_

#include <zpopctrl/types.h>

// {C6C9E578-57EC-4842-B9CF-0C9767200C69}
constexpr GUID CLSID_ZPopControl = {
    0xC6C9E578, 0x57EC, 0x4842, {0xB9, 0xCF, 0x0C, 0x97, 0x67, 0x20, 0x0C, 0x69}};
// {C3508B7F-BC38-4130-8D95-3957EF6BCF3F}
constexpr GUID IID_IPopControl = {
    0xC3508B7F, 0xBC38, 0x4130, {0x8D, 0x95, 0x39, 0x57, 0xEF, 0x6B, 0xCF, 0x3F}};
// {ADE211A5-BDF2-4A1E-A148-A2D871AA7755}
constexpr GUID IID_IPopControl2 = {
    0xADE211A5, 0xBDF2, 0x4A1E, {0xA1, 0x48, 0xA2, 0xD8, 0x71, 0xAA, 0x77, 0x55}};

// Pop names are NUL-terminated UTF-16 text and may be null where noted.
struct IPopControl : IUnknown {
  virtual int32_t ZPC_CALL ReservedA() = 0;  // always 1
  virtual int32_t ZPC_CALL ReservedB() = 0;  // always 0
  virtual int32_t ZPC_CALL ReservedC() = 0;  // always 0
  // Non-zero when the pop may be shown now. pop_name may be null.
  virtual BOOL ZPC_CALL CanShow(int32_t category, const ZPC_WCHAR* pop_name) = 0;
  // Reports that the pop is on screen: announces it to every process of the
  // session and counts the show. Zero for a null pop name or on failure.
  virtual BOOL ZPC_CALL SetPopShowed(int32_t category, const ZPC_WCHAR* pop_name) = 0;
  // Reports that a pop this object showed has gone; a non-zero vc also counts
  // it in "vc". Zero when this object did not show it, or on failure.
  virtual BOOL ZPC_CALL SetPopDisappeared(int32_t vc, int32_t category,
                                          const ZPC_WCHAR* pop_name) = 0;

 protected:
  ~IPopControl() = default;
};

struct IPopControl2 : IPopControl {
  // As CanShow, and adds to *reasons: 1 a pop of the category is on screen,
  // 2 switched off, 4 daily limit reached, 8 refused by a dependent category.
  // No interval is checked here.
  virtual BOOL ZPC_CALL CanShowEx(int32_t category, const ZPC_WCHAR* pop_name,
                                  int32_t* reasons) = 0;
  virtual int32_t ZPC_CALL ReservedD() = 0;  // always 2

 protected:
  ~IPopControl2() = default;
};

// One record per class, back to back in the host's array (32 bytes on x86-64,
// 24 on 32-bit Windows).
struct ClassInfo {
  GUID clsid;
  const char* name;  // points into the module; the host must not free it
  uint32_t reserved;
};

extern "C" {
// NTE_NOT_FOUND for an unknown class (*out untouched); otherwise the result of
// creating the object and asking it for *iid (*out null on failure).
HRESULT ZPC_CALL VxDllGetClassObject(const GUID* clsid, const GUID* iid, void** out);
// Always S_OK; *count receives the number of classes.
HRESULT ZPC_CALL VxDllGetClassCount(uint32_t* count);
// S_FALSE for a null array; otherwise writes at most `count` records, S_OK.
HRESULT ZPC_CALL VxDllGetClassInfo(ClassInfo* infos, int32_t count);
// S_OK when no object is alive, else S_FALSE.
HRESULT ZPC_CALL VxDllCanUnloadNow();
}

#endif  // ZPOPCTRL_POPCONTROL_H_
