/*
 * Decodes a whole file into one UTF-16 text with LF line ends and parses it into the table that
 * ReadInt queries, so LoadFile has to come first; until then lookups give the caller's default.
 */
#include "quality/ini_reader.h"

#include "platform/code_page.h"
#include "platform/env.h"
#include "platform/portable/utf.h"

namespace popCtrl {

namespace {

namespace pf = platform;

void AppendUtf16LeAsUtf16(const char* bytes, size_t n, std::u16string* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  out->reserve(n / 2);
  // With n = 5 the pairs at 0 and 2 are read and byte 4 is left.
  for (size_t i = 0; i + 1 < n; i += 2) {
    char16_t c = static_cast<char16_t>(p[i] | (p[i + 1] << 8));
    if (c == 0) break;
    // CR LF becomes two LFs, one unit for one, so the reserved n / 2 units suffice.
    out->push_back(c == u'\r' ? u'\n' : c);
  }
}

}  // namespace

bool IniReader::LoadFile(const std::u16string& path, int32_t encoding) {
  table_.Clear();
  if (encoding != kIniAnsi && encoding != kIniUtf8 && encoding != kIniUtf16Le) return false;
  pf::Buffer bytes;
  if (pf::Env::Get()->ReadFile(path, kMaxIniReaderFileBytes, &bytes) != pf::Status::kOk)
    return false;
  if (bytes.size() <= 2) return false;
  std::u16string text;
  switch (encoding) {
    case kIniAnsi:
      pf::AppendAnsiAsUtf16(bytes.data(), bytes.size(), &text, /*cr_to_lf=*/true);
      break;
    case kIniUtf8:
      pf::AppendUtf8AsUtf16(bytes.data(), bytes.size(), &text, /*cr_to_lf=*/true);
      break;
    // Only kIniUtf16Le gets here; unknown values were refused before the read.
    default:
      AppendUtf16LeAsUtf16(bytes.data(), bytes.size(), &text);
      break;
  }
  // Three or more bytes can still decode to nothing, as when the first UTF-16 unit is zero.
  if (text.empty()) return false;
  return table_.ParseText(std::move(text)) != 0;
}

int32_t IniReader::ReadInt(std::u16string_view section, std::u16string_view key,
                           int32_t def) const {
  try {
    return table_.GetInt(section, key, def);
  } catch (...) {
    return def;
  }
}

}  // namespace popCtrl
