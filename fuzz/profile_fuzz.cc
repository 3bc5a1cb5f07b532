// Fuzz target for the profile-file reader: the input's first byte is the
// size of the caller's buffer, the rest the file, asked for the key the
// white-IP check reads. A value never holds a line end or a zero; a copy is
// the value (or the trimmed default) cut to the buffer and terminated, with
// nothing written past it; the integer read agrees with the lookup on whether
// there is a value; and the text read as UTF-8 reads the same re-encoded as
// UTF-16LE, and in the ANSI code page while that is UTF-8.
//
// Built with -DZPC_BUILD_FUZZ=ON under clang; scripts/fuzz.sh builds and runs it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "input_env.h"
#include "platform/code_page.h"
#include "platform/profile.h"
#include "platform/utf.h"

namespace {

namespace pf = popCtrl::platform;
using zpc_fuzz::InputEnv;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

struct Lookup {
  bool found;
  std::u16string value;
  bool operator==(const Lookup& o) const { return found == o.found && value == o.value; }
};

Lookup Look(InputEnv& env, std::string_view file) {
  env.Set(file);
  Lookup result{false, {}};
  result.found = pf::LookupProfileValue(u"extranetip", u"ip", InputEnv::kPath, &result.value);
  if (!result.found) Check(result.value.empty());
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static InputEnv env;
  if (size == 0) return 0;
  const uint32_t units = data[0] % 48;
  const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);

  const Lookup plain = Look(env, file);
  Check(plain.value.find_first_of(std::u16string_view(u"\r\n\0", 3)) == std::u16string::npos);

  // Exactly the units asked for, so that a write past them is a heap overflow.
  std::unique_ptr<char16_t[]> buffer(new char16_t[std::max<uint32_t>(units, 1)]);
  std::fill(buffer.get(), buffer.get() + std::max<uint32_t>(units, 1), u'#');
  const uint32_t n =
      pf::ReadProfileString(u"extranetip", u"ip", u"none \t", buffer.get(), units, InputEnv::kPath);
  if (units == 0) {
    Check(n == 0 && buffer[0] == u'#');
  } else {
    const std::u16string expected = plain.found ? plain.value : u"none";
    Check(n == std::min<size_t>(expected.size(), units - 1) && buffer[n] == 0);
    Check(expected.compare(0, n, buffer.get(), n) == 0);
  }

  const int32_t a = pf::ReadProfileInt(u"extranetip", u"ip", 7, InputEnv::kPath);
  const int32_t b = pf::ReadProfileInt(u"extranetip", u"ip", 8, InputEnv::kPath);
  Check((a == b) == (plain.found && !plain.value.empty()));
  if (a != b) Check(a == 7 && b == 8);

  // The same text behind either mark.
  std::u16string text;
  pf::AppendUtf8AsUtf16(file.data(), file.size(), &text);
  const Lookup utf8 = Look(env, "\xEF\xBB\xBF" + std::string(file));
  const Lookup utf16 = Look(env, "\xFF\xFE" + zpc_fuzz::Utf16LeBytes(text));
  Check(utf8 == utf16);
  const bool marked = file.substr(0, 2) == "\xFF\xFE" || file.substr(0, 3) == "\xEF\xBB\xBF";
  if (!marked && pf::AnsiCodePageName() == "UTF-8") Check(plain == utf8);
  return 0;
}
