// Fuzz target for the profile-file reader: the input's first byte is the
// size of the caller's buffer, the rest the file, asked for the key the
// white-IP check reads and, as a number, for the key of TryNo. A copy stays
// inside its buffer, ends with its terminator and holds no line end or zero
// unit; the number is the default exactly when the text read into 30 units
// is empty; the text of the file, taken as UTF-16LE without its surrogates,
// reads the same behind either UTF-16 mark and as UTF-8 behind its mark; and
// while the code page is UTF-8, a file without a mark reads as it does
// behind the UTF-8 mark.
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
#include "platform/portable/utf.h"

namespace {

namespace pf = popCtrl::platform;
using zpc_fuzz::InputEnv;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

struct Answer {
  std::u16string text;  // the value or the default, into 1,024 units
  int32_t number;       // TryNo, default 7
  bool operator==(const Answer& o) const { return text == o.text && number == o.number; }
};

Answer Ask(InputEnv& env, std::string_view file) {
  env.Set(file);
  char16_t buffer[1024];
  const uint32_t n =
      pf::ReadProfileString(u"extranetip", u"ip", u"none \t", buffer, 1024, InputEnv::kPath);
  return {std::u16string(buffer, n), pf::ReadProfileInt(u"common", u"TryNo", 7, InputEnv::kPath)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static InputEnv env;
  if (size == 0) return 0;
  const uint32_t units = data[0] % 48;
  const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  env.Set(file);

  // Exactly the units asked for, so that a write past them is a heap overflow.
  const uint32_t room = std::max<uint32_t>(units, 1);
  std::unique_ptr<char16_t[]> buffer(new char16_t[room]);
  std::fill(buffer.get(), buffer.get() + room, u'#');
  const uint32_t n =
      pf::ReadProfileString(u"extranetip", u"ip", u"none \t", buffer.get(), units, InputEnv::kPath);
  if (units == 0) {
    Check(n == 0 && buffer[0] == u'#');
  } else {
    Check(n < units && buffer[n] == 0);
    const std::u16string_view text(buffer.get(), n);
    Check(text.find_first_of(std::u16string_view(u"\r\n\0", 3)) == std::u16string_view::npos);
  }

  char16_t head[30];
  const bool empty =
      pf::ReadProfileString(u"common", u"TryNo", u"", head, 30, InputEnv::kPath) == 0;
  const int32_t a = pf::ReadProfileInt(u"common", u"TryNo", 7, InputEnv::kPath);
  const int32_t b = pf::ReadProfileInt(u"common", u"TryNo", 8, InputEnv::kPath);
  Check(empty ? a == 7 && b == 8 : a == b);

  // The same text behind each mark. Surrogates are left out, which UTF-8
  // cannot carry alone (the file itself brings them to the reader above).
  std::u16string text;
  for (size_t i = 0; i + 1 < file.size(); i += 2) {
    auto c = static_cast<char16_t>(static_cast<uint8_t>(file[i]) | static_cast<uint8_t>(file[i + 1])
                                                                       << 8);
    if (c >= 0xD800 && c <= 0xDFFF) c &= 0xFF;
    text.push_back(c);
  }
  const Answer le = Ask(env, "\xFF\xFE" + zpc_fuzz::Utf16LeBytes(text));
  Check(Ask(env, "\xFE\xFF" + zpc_fuzz::Utf16BeBytes(text)) == le);
  std::string utf8 = "\xEF\xBB\xBF";
  pf::AppendUtf16AsUtf8(text, &utf8);
  Check(Ask(env, utf8) == le);
  // A UTF-8 code page reads as the mark does.
  const bool marked = file.substr(0, 2) == "\xFF\xFE" || file.substr(0, 2) == "\xFE\xFF" ||
                      file.substr(0, 3) == "\xEF\xBB\xBF";
  if (!marked && pf::AnsiCodePageName() == "UTF-8")
    Check(Ask(env, file) == Ask(env, "\xEF\xBB\xBF" + std::string(file)));
  return 0;
}
