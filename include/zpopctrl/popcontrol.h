// The pop-control component: its class, its interfaces and the module's exports.
//
// A host loads libzpopctrl.so (zpopctrl.dll on Windows), calls VxDllGetClassObject with
// CLSID_ZPopControl and one of the three interface identifiers, and holds the one reference it
// receives.
//
// Threads. Every operation may be called from any thread. One object serialises
// CanShow, CanShowEx, SetPopShowed and SetPopDisappeared: each holds the
// object's lock from start to end, so a call waits for a call of another
// thread on the same object to finish first. Calls on different objects run
// side by side and meet only in the files, the named events and, one log line
// or one VIP query at a time, the process's decision log and VIP library.
// QueryInterface, AddRef, Release and the Reserved slots take no lock.
//
// Files and waits. No call waits on another process without bound: a wait
// for another process (a lock file that it holds, a named event it is
// halfway through making) gives up once that process has kept it 250 ms, and
// the call goes on without what it wanted, as after a failed write. A data
// file's lock that keeps changing hands (a queue of writers, each letting go
// within moments) is waited through, up to 3 s in all. "The bound" below is
// this wait.
// - SetPopShowed and SetPopDisappeared write files: the event record
//   data/popctrl/rec/pcevt.dat and today's day file data/popctrl/rec/pcrec/
//   YYYYMMDD below the data root, each under its lock, and they set or reset
//   the category's named event. Each of the three may wait up to the bound.
// - CanShow and CanShowEx read the policy files and today's day file. They
//   write it, under its lock and so with a wait up to the bound, when they
//   refuse (the refusal is counted) and at the first call of a UTC day (the
//   day's file is made). Whether a pop of the category is on screen in some
//   process is looked up without waiting; only an announcement 1800 s old or
//   older is withdrawn, a write to the event record with the same bound.
//   With "checkhq" on, the quality gate asks the VIP library, whose time is
//   its own.
// - With the decision log switched on, every call above also appends a line
//   to popcontrol.log (the process's first line opens it, with the same
//   bound).
// - QueryInterface, AddRef, Release and the Reserved slots touch no file.
//   The last Release closes the object's event handles, which may wait up
//   to the bound for another process halfway through the same event.
//
// C hosts: without __cplusplus each interface is a struct whose lpVtbl points
// at its table, and IPopControl2_CanShow(pop, 7, name) and the like call
// through it (zpopctrl/types.h).
#ifndef ZPOPCTRL_POPCONTROL_H_
#define ZPOPCTRL_POPCONTROL_H_

#include <zpopctrl/types.h>

// {C6C9E578-57EC-4842-B9CF-0C9767200C69}
ZPC_GUID_CONSTANT(CLSID_ZPopControl) = {
    0xC6C9E578, 0x57EC, 0x4842, {0xB9, 0xCF, 0x0C, 0x97, 0x67, 0x20, 0x0C, 0x69}};
// {C3508B7F-BC38-4130-8D95-3957EF6BCF3F}
ZPC_GUID_CONSTANT(IID_IPopControl) = {
    0xC3508B7F, 0xBC38, 0x4130, {0x8D, 0x95, 0x39, 0x57, 0xEF, 0x6B, 0xCF, 0x3F}};
// {ADE211A5-BDF2-4A1E-A148-A2D871AA7755}
ZPC_GUID_CONSTANT(IID_IPopControl2) = {
    0xADE211A5, 0xBDF2, 0x4A1E, {0xA1, 0x48, 0xA2, 0xD8, 0x71, 0xAA, 0x77, 0x55}};

#if defined(__cplusplus)

// Pop names are NUL-terminated UTF-16 text and may be null where noted.
struct IPopControl : IUnknown {
  virtual int32_t ZPC_CALL ReservedA() = 0;  // always 1
  virtual int32_t ZPC_CALL ReservedB() = 0;  // always 0
  virtual int32_t ZPC_CALL ReservedC() = 0;  // always 0
  // Non-zero when the pop may be shown now. pop_name may be null. A refusal
  // is counted in today's day file, but for a pop name that cannot be stored
  // there (refused at once, see the README).
  virtual BOOL ZPC_CALL CanShow(int32_t category, const ZPC_WCHAR* pop_name) = 0;
  // Reports that the pop is on screen: announces it to every process of the
  // session and counts the show. Zero for a null pop name (at once, without
  // the lock) or on failure.
  virtual BOOL ZPC_CALL SetPopShowed(int32_t category, const ZPC_WCHAR* pop_name) = 0;
  // Reports that a pop this object showed has gone; a non-zero vc also counts
  // it in "vc". Zero when this object did not show it, or on failure.
  virtual BOOL ZPC_CALL SetPopDisappeared(int32_t vc, int32_t category,
                                          const ZPC_WCHAR* pop_name) = 0;

 protected:
  ~IPopControl() = default;
};

struct IPopControl2 : IPopControl {
  // As CanShow, without the intervals, and adds to *reasons a bit for each
  // rule that refused: 1 a pop of the category is on screen, 2 switched off,
  // 4 daily limit reached, 8 refused by a dependent category. The bits are
  // added to what *reasons holds, not or-ed into it: set it to 0 before the
  // call. reasons must not be null.
  virtual BOOL ZPC_CALL CanShowEx(int32_t category, const ZPC_WCHAR* pop_name,
                                  int32_t* reasons) = 0;
  virtual int32_t ZPC_CALL ReservedD() = 0;  // always 2

 protected:
  ~IPopControl2() = default;
};

#else

// The same tables as the C++ interfaces above, slot for slot; see there for
// what each call does. IPopControl2's table begins with IPopControl's.
typedef struct IPopControl IPopControl;
typedef struct IPopControl2 IPopControl2;

typedef struct IPopControlVtbl {
  HRESULT(ZPC_CALL* QueryInterface)(IPopControl* This, ZPC_REFIID iid, void** out);
  ZPC_ULONG(ZPC_CALL* AddRef)(IPopControl* This);
  ZPC_ULONG(ZPC_CALL* Release)(IPopControl* This);
  int32_t(ZPC_CALL* ReservedA)(IPopControl* This);
  int32_t(ZPC_CALL* ReservedB)(IPopControl* This);
  int32_t(ZPC_CALL* ReservedC)(IPopControl* This);
  BOOL(ZPC_CALL* CanShow)(IPopControl* This, int32_t category, const ZPC_WCHAR* pop_name);
  BOOL(ZPC_CALL* SetPopShowed)(IPopControl* This, int32_t category, const ZPC_WCHAR* pop_name);
  BOOL(ZPC_CALL* SetPopDisappeared)(IPopControl* This, int32_t vc, int32_t category,
                                    const ZPC_WCHAR* pop_name);
} IPopControlVtbl;

struct IPopControl {
  const IPopControlVtbl* lpVtbl;
};

typedef struct IPopControl2Vtbl {
  HRESULT(ZPC_CALL* QueryInterface)(IPopControl2* This, ZPC_REFIID iid, void** out);
  ZPC_ULONG(ZPC_CALL* AddRef)(IPopControl2* This);
  ZPC_ULONG(ZPC_CALL* Release)(IPopControl2* This);
  int32_t(ZPC_CALL* ReservedA)(IPopControl2* This);
  int32_t(ZPC_CALL* ReservedB)(IPopControl2* This);
  int32_t(ZPC_CALL* ReservedC)(IPopControl2* This);
  BOOL(ZPC_CALL* CanShow)(IPopControl2* This, int32_t category, const ZPC_WCHAR* pop_name);
  BOOL(ZPC_CALL* SetPopShowed)(IPopControl2* This, int32_t category, const ZPC_WCHAR* pop_name);
  BOOL(ZPC_CALL* SetPopDisappeared)(IPopControl2* This, int32_t vc, int32_t category,
                                    const ZPC_WCHAR* pop_name);
  BOOL(ZPC_CALL* CanShowEx)(IPopControl2* This, int32_t category, const ZPC_WCHAR* pop_name,
                            int32_t* reasons);
  int32_t(ZPC_CALL* ReservedD)(IPopControl2* This);
} IPopControl2Vtbl;

struct IPopControl2 {
  const IPopControl2Vtbl* lpVtbl;
};

#define IPopControl_QueryInterface(This, iid, out) ((This)->lpVtbl->QueryInterface(This, iid, out))
#define IPopControl_AddRef(This) ((This)->lpVtbl->AddRef(This))
#define IPopControl_Release(This) ((This)->lpVtbl->Release(This))
#define IPopControl_ReservedA(This) ((This)->lpVtbl->ReservedA(This))
#define IPopControl_ReservedB(This) ((This)->lpVtbl->ReservedB(This))
#define IPopControl_ReservedC(This) ((This)->lpVtbl->ReservedC(This))
#define IPopControl_CanShow(This, category, pop_name) \
  ((This)->lpVtbl->CanShow(This, category, pop_name))
#define IPopControl_SetPopShowed(This, category, pop_name) \
  ((This)->lpVtbl->SetPopShowed(This, category, pop_name))
#define IPopControl_SetPopDisappeared(This, vc, category, pop_name) \
  ((This)->lpVtbl->SetPopDisappeared(This, vc, category, pop_name))

#define IPopControl2_QueryInterface(This, iid, out) ((This)->lpVtbl->QueryInterface(This, iid, out))
#define IPopControl2_AddRef(This) ((This)->lpVtbl->AddRef(This))
#define IPopControl2_Release(This) ((This)->lpVtbl->Release(This))
#define IPopControl2_ReservedA(This) ((This)->lpVtbl->ReservedA(This))
#define IPopControl2_ReservedB(This) ((This)->lpVtbl->ReservedB(This))
#define IPopControl2_ReservedC(This) ((This)->lpVtbl->ReservedC(This))
#define IPopControl2_CanShow(This, category, pop_name) \
  ((This)->lpVtbl->CanShow(This, category, pop_name))
#define IPopControl2_SetPopShowed(This, category, pop_name) \
  ((This)->lpVtbl->SetPopShowed(This, category, pop_name))
#define IPopControl2_SetPopDisappeared(This, vc, category, pop_name) \
  ((This)->lpVtbl->SetPopDisappeared(This, vc, category, pop_name))
#define IPopControl2_CanShowEx(This, category, pop_name, reasons) \
  ((This)->lpVtbl->CanShowEx(This, category, pop_name, reasons))
#define IPopControl2_ReservedD(This) ((This)->lpVtbl->ReservedD(This))

#endif

// One record per class, back to back in the host's array (32 bytes on x86-64,
// 24 on 32-bit Windows).
typedef struct ClassInfo {
  GUID clsid;
  const char* name;  // points into the module; the host must not free it
  uint32_t reserved;
} ClassInfo;

#if defined(__cplusplus)
extern "C" {
#endif
// NTE_NOT_FOUND for an unknown class (*out untouched); otherwise the result of
// creating the object and asking it for *iid (*out null on failure).
HRESULT ZPC_CALL VxDllGetClassObject(const GUID* clsid, const GUID* iid, void** out);
// Always S_OK; *count receives the number of classes.
HRESULT ZPC_CALL VxDllGetClassCount(uint32_t* count);
// S_FALSE for a null array; otherwise writes at most `count` records, S_OK.
HRESULT ZPC_CALL VxDllGetClassInfo(ClassInfo* infos, int32_t count);
// S_OK when no object is alive, else S_FALSE.
HRESULT ZPC_CALL VxDllCanUnloadNow(void);
#if defined(__cplusplus)
}
#endif

#endif  // ZPOPCTRL_POPCONTROL_H_
