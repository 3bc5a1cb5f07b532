// Fuzz target for IniReader: the input is the file. Unknown encodings and
// files of 2 bytes or less never load; the text read as UTF-8 and the same
// text re-encoded as UTF-16LE load alike and give the same number for every
// key the text names; so does the ANSI reading while the code page is UTF-8.
//
// Built with -DZPC_BUILD_FUZZ=ON under clang; scripts/fuzz.sh builds and runs it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input_env.h"
#include "platform/code_page.h"
#include "platform/portable/utf.h"
#include "quality/ini_reader.h"

namespace {

namespace pf = popCtrl::platform;
using zpc_fuzz::InputEnv;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.remove_suffix(1);
  return s;
}

// The section and key names the text's lines spell, the way a reader of the
// file would ask for them.
std::vector<std::pair<std::u16string, std::u16string>> NamedKeys(std::u16string_view text) {
  std::vector<std::pair<std::u16string, std::u16string>> keys;
  std::u16string section;
  while (!text.empty() && keys.size() < 16) {
    const size_t end = std::min(text.find(u'\n'), text.size());
    const std::u16string_view line = Trim(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.size() >= 2 && line.front() == u'[' && line.back() == u']') {
      section = Trim(line.substr(1, line.size() - 2));
    } else if (const size_t eq = line.find(u'='); eq != std::u16string_view::npos) {
      keys.emplace_back(section, Trim(line.substr(0, eq)));
    }
  }
  return keys;
}

struct Load {
  popCtrl::IniReader reader;
  bool ok = false;
};

void LoadAs(InputEnv& env, std::string_view file, int32_t encoding, Load* load) {
  env.Set(file);
  load->ok = load->reader.LoadFile(InputEnv::kPath, encoding);
}

// Both loads hold the same entries, as far as the names tell.
void CheckSame(const Load& x, const Load& y, const std::u16string& text) {
  Check(x.ok == y.ok);
  for (const auto& [section, key] : NamedKeys(text)) {
    Check(x.reader.ReadInt(section, key, 7) == y.reader.ReadInt(section, key, 7));
    Check(x.reader.ReadInt(section, key, 8) == y.reader.ReadInt(section, key, 8));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static InputEnv env;
  const std::string_view file(reinterpret_cast<const char*>(data), size);

  Load unknown;
  LoadAs(env, file, 0, &unknown);
  Check(!unknown.ok);
  LoadAs(env, file, popCtrl::kIniUtf16Le + 1, &unknown);
  Check(!unknown.ok);

  Load utf8;
  LoadAs(env, file, popCtrl::kIniUtf8, &utf8);
  if (size <= 2) {
    Check(!utf8.ok);
    return 0;
  }
  std::u16string text;
  pf::AppendUtf8AsUtf16(file.data(), file.size(), &text, /*cr_to_lf=*/true);
  if (text.empty()) Check(!utf8.ok);

  const std::string utf16_file = zpc_fuzz::Utf16LeBytes(text);
  if (utf16_file.size() > 2) {
    Load utf16;
    LoadAs(env, utf16_file, popCtrl::kIniUtf16Le, &utf16);
    CheckSame(utf8, utf16, text);
  }
  if (pf::AnsiCodePageName() == "UTF-8") {
    Load ansi;
    LoadAs(env, file, popCtrl::kIniAnsi, &ansi);
    CheckSame(utf8, ansi, text);
  }
  return 0;
}
