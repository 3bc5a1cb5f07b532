// Types and result codes shared by the module, its hosts and VIP libraries.
//
// The binary boundary keeps the Windows layouts and values so that a host built
// against its own declarations of the same types works unchanged. On Windows
// the types, result codes and IUnknown are the system's own; elsewhere they
// are declared here with the same layouts and values.
//
// Portable hosts write pop names with ZPC_TEXT("...") and pass interface
// identifiers to QueryInterface as ZpcIid(&IID_...).
//
// C hosts include the same headers: without __cplusplus an interface is a
// struct whose lpVtbl points at its table of functions, each taking the
// object first, as in the C form of the Windows component headers, and
// IUnknown_AddRef(p) and the like call through it.
#ifndef ZPOPCTRL_TYPES_H_
#define ZPOPCTRL_TYPES_H_

#if defined(__cplusplus)
#include <cstdint>
#include <cstring>
#else
#include <stdint.h>
#endif

// A constant identifier in every file that includes the header, as its own
// copy: constexpr in C++, a static constant in C (where an unused one is no
// warning).
#if defined(__cplusplus)
#define ZPC_GUID_CONSTANT(name) constexpr GUID name
#elif defined(__GNUC__)
#define ZPC_GUID_CONSTANT(name) static const GUID name __attribute__((unused))
#else
#define ZPC_GUID_CONSTANT(name) static const GUID name
#endif

#if defined(_WIN32)

#include <windows.h>
// After <windows.h>, which it needs.
#include <unknwn.h>

// Interface methods and the exports use the system's calling convention.
#define ZPC_CALL STDMETHODCALLTYPE
#define ZPC_TEXT(text) L##text
// A UTF-16 unit of a pop name or a BSTR.
typedef WCHAR ZPC_WCHAR;
// What QueryInterface takes and AddRef and Release give.
typedef REFIID ZPC_REFIID;
typedef ULONG ZPC_ULONG;

#if defined(__cplusplus)
inline ZPC_REFIID ZpcIid(const GUID* iid) { return *iid; }
inline const GUID* ZpcIidAddress(ZPC_REFIID iid) { return &iid; }
#else
// REFIID is a pointer in C (a const one, which a result cannot be).
static inline const GUID* ZpcIid(const GUID* iid) { return iid; }
#endif

#else

#if !defined(__cplusplus)
#include <uchar.h>
#endif

#define ZPC_CALL
#define ZPC_TEXT(text) u##text
typedef char16_t ZPC_WCHAR;

typedef int32_t HRESULT;
typedef int32_t BOOL;

typedef struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;

typedef const GUID* ZPC_REFIID;
typedef uint32_t ZPC_ULONG;

#if defined(__cplusplus)
inline ZPC_REFIID ZpcIid(const GUID* iid) { return iid; }
inline const GUID* ZpcIidAddress(ZPC_REFIID iid) { return iid; }

// Identifiers are equal when all 16 bytes are equal.
inline bool operator==(const GUID& a, const GUID& b) {
  return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT NTE_NOT_FOUND = static_cast<HRESULT>(0x80090011u);
#else
static inline ZPC_REFIID ZpcIid(const GUID* iid) { return iid; }

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOINTERFACE ((HRESULT)0x80004002u)
#define E_POINTER ((HRESULT)0x80004003u)
#define E_FAIL ((HRESULT)0x80004005u)
#define E_OUTOFMEMORY ((HRESULT)0x8007000Eu)
#define E_INVALIDARG ((HRESULT)0x80070057u)
#define NTE_NOT_FOUND ((HRESULT)0x80090011u)
#endif

// {00000000-0000-0000-C000-000000000046}
ZPC_GUID_CONSTANT(IID_IUnknown) = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

#if defined(__cplusplus)
// A component interface: pure virtual slots in order, no data, no virtual
// destructor. Objects are destroyed only by their last Release.
struct IUnknown {
  virtual HRESULT QueryInterface(const GUID* iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};
#else
typedef struct IUnknown IUnknown;
typedef struct IUnknownVtbl {
  HRESULT (*QueryInterface)(IUnknown* This, const GUID* iid, void** out);
  uint32_t (*AddRef)(IUnknown* This);
  uint32_t (*Release)(IUnknown* This);
} IUnknownVtbl;
struct IUnknown {
  const IUnknownVtbl* lpVtbl;
};
#define IUnknown_QueryInterface(This, iid, out) ((This)->lpVtbl->QueryInterface(This, iid, out))
#define IUnknown_AddRef(This) ((This)->lpVtbl->AddRef(This))
#define IUnknown_Release(This) ((This)->lpVtbl->Release(This))
#endif

#endif

#if defined(__cplusplus)
inline constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
inline constexpr bool Failed(HRESULT hr) { return hr < 0; }
#else
static inline int Succeeded(HRESULT hr) { return hr >= 0; }
static inline int Failed(HRESULT hr) { return hr < 0; }
#endif

#endif  // ZPOPCTRL_TYPES_H_
