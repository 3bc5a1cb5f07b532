// Fuzz target for the INI model: any bytes, decoded and parsed as a load
// would, never crash, and what the model holds renders to a text that parses
// back to the same table (in the plain and the scrambled form).
//
// Built with -DZPC_BUILD_FUZZ=ON under clang; scripts/fuzz.sh builds and runs it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/portable/utf.h"
#include "store/ini_encrypt.h"
#include "store/ini_wrap.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

template <class Model>
void RoundTrip(const std::u16string& text) {
  Model first;
  first.ParseText(text);
  std::u16string rendered;
  Check(first.Serialize(&rendered));
  Model second;
  second.ParseText(rendered);
  std::u16string again;
  Check(second.Serialize(&again));
  Check(again == rendered);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text;
  popCtrl::platform::AppendUtf8AsUtf16(reinterpret_cast<const char*>(data), size, &text, true);
  // A rendered table holds no line a parse would stop at, so the round trip
  // must keep everything.
  RoundTrip<popCtrl::ZIniWrapEx>(text);
  RoundTrip<popCtrl::ZIniEncrypt>(popCtrl::ScrambleText(text));
  return 0;
}
