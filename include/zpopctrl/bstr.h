// BSTR: UTF-16 text preceded by its byte length.
//
// On Windows these are the system's own calls (OLEAUT32). Elsewhere the block
// is allocated with the C library: it starts at the uint32_t length and the
// BSTR points just after it, so a VIP library and the module agree through
// libc alone and either side may free.
#ifndef ZPOPCTRL_BSTR_H_
#define ZPOPCTRL_BSTR_H_

#if !defined(__cplusplus)
#error "zpopctrl/bstr.h is C++ only (VIP libraries); C hosts need zpopctrl/popcontrol.h"
#endif

#if defined(_WIN32)

#include <windows.h>
// After <windows.h>, which it needs.
#include <oleauto.h>

#else

#include <cstdint>
#include <cstdlib>
#include <cstring>

typedef char16_t* BSTR;

// Copies NUL-terminated text; returns null for null text or when out of memory.
inline BSTR SysAllocString(const char16_t* text) {
  if (text == nullptr) return nullptr;
  size_t units = 0;
  while (text[units] != 0) ++units;
  void* block = std::malloc(sizeof(uint32_t) + (units + 1) * sizeof(char16_t));
  if (block == nullptr) return nullptr;
  uint32_t bytes = static_cast<uint32_t>(units * sizeof(char16_t));
  std::memcpy(block, &bytes, sizeof bytes);
  char16_t* chars = reinterpret_cast<char16_t*>(static_cast<char*>(block) + sizeof(uint32_t));
  std::memcpy(chars, text, (units + 1) * sizeof(char16_t));
  return chars;
}

// Frees a BSTR made by SysAllocString (in any module); null is ignored.
inline void SysFreeString(BSTR text) {
  if (text == nullptr) return;
  std::free(reinterpret_cast<char*>(text) - sizeof(uint32_t));
}

// The text's length in units, from its stored byte length.
inline uint32_t SysStringLen(BSTR text) {
  if (text == nullptr) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<char*>(text) - sizeof(uint32_t), sizeof bytes);
  return bytes / sizeof(char16_t);
}

#endif

#endif  // ZPOPCTRL_BSTR_H_
