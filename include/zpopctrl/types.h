// Types and result codes shared by the module, its hosts and VIP libraries.
//
// The binary boundary keeps the Windows layouts and values so that a host built
// against its own declarations of the same types works unchanged. On Windows
// the types, result codes and IUnknown are the system's own; elsewhere they
// are declared here with the same layouts and values.
//
// Portable hosts write pop names with ZPC_TEXT("...") and pass interface
// identifiers to QueryInterface as ZpcIid(&IID_...).
#ifndef ZPOPCTRL_TYPES_H_
#define ZPOPCTRL_TYPES_H_

#include <cstdint>
#include <cstring>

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

inline ZPC_REFIID ZpcIid(const GUID* iid) { return *iid; }
inline const GUID* ZpcIidAddress(ZPC_REFIID iid) { return &iid; }

#else

#define ZPC_CALL
#define ZPC_TEXT(text) u##text
typedef char16_t ZPC_WCHAR;

typedef int32_t HRESULT;
typedef int32_t BOOL;

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};

typedef const GUID* ZPC_REFIID;
typedef uint32_t ZPC_ULONG;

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

// {00000000-0000-0000-C000-000000000046}
constexpr GUID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// A component interface: pure virtual slots in order, no data, no virtual
// destructor. Objects are destroyed only by their last Release.
struct IUnknown {
  virtual HRESULT QueryInterface(const GUID* iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

#endif

inline constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
inline constexpr bool Failed(HRESULT hr) { return hr < 0; }

#endif  // ZPOPCTRL_TYPES_H_
