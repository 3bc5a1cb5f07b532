#include "platform/portable/profile_reader.h"

#include <cstring>
#include <new>
#include <string_view>

#include "platform/code_page.h"
#include "platform/env.h"
#include "platform/profile.h"

namespace popCtrl::platform {

namespace {

using Text = std::u16string_view;

constexpr char16_t kReplacement = 0xFFFD;
// GetPrivateProfileIntW reads the value into this many units.
constexpr uint32_t kIntUnits = 30;

bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0x1A; }

Text TrimLeft(Text s) {
  size_t b = 0;
  while (b < s.size() && IsBlank(s[b])) ++b;
  return s.substr(b);
}

Text TrimRight(Text s) {
  size_t e = s.size();
  while (e > 0 && IsBlank(s[e - 1])) --e;
  return s.substr(0, e);
}

Text Trim(Text s) { return TrimRight(TrimLeft(s)); }

// Names and values are C strings to the system: they end at a zero unit.
Text CutAtZero(Text s) { return s.substr(0, s.find(u'\0')); }

char16_t FoldAscii(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
}

bool AsciiNamesEqual(Text a, Text b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

// UTF-8 as the system decodes a profile file: a lead byte C2-DF, E0-EF or
// F0-F4 takes 1, 2 or 3 continuation bytes; any other byte from 80 up is one
// U+FFFD. A sequence stops at a byte that is no continuation (read again
// after the U+FFFD), or after its first continuation byte when that makes an
// overlong form, a surrogate or a value above U+10FFFF (the two bytes give
// one U+FFFD). A lead byte with fewer bytes left in the file than it takes
// ends the text with one U+FFFD. Zero bytes are zero units.
void AppendProfileUtf8(const unsigned char* p, size_t n, std::u16string* out) {
  size_t i = 0;
  while (i < n) {
    const unsigned char lead = p[i++];
    if (lead < 0x80) {
      out->push_back(lead);
      continue;
    }
    size_t need;
    uint32_t c;
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
      c = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      c = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      c = lead & 0x07u;
    } else {
      out->push_back(kReplacement);
      continue;
    }
    if (n - i < need) {
      out->push_back(kReplacement);
      return;
    }
    bool good = true;
    for (size_t k = 0; k < need && good; ++k) {
      if ((p[i] & 0xC0) != 0x80) {
        good = false;
        break;
      }
      c = (c << 6) | (p[i++] & 0x3Fu);
      if (k == 0 && need == 2) good = c >= 0x20 && (c < 0x360 || c >= 0x380);
      if (k == 0 && need == 3) good = c >= 0x10 && c < 0x110;
    }
    if (!good) {
      out->push_back(kReplacement);
    } else if (c >= 0x10000) {
      c -= 0x10000;
      out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(c));
    }
  }
}

// An odd last byte is a unit of its own: the system takes it as the low byte
// of a unit whose high byte lies past the end of the file, which is 0 here
// (and whatever was in its memory there).
void AppendUtf16(const unsigned char* p, size_t n, bool big_endian, std::u16string* out) {
  out->reserve(out->size() + (n + 1) / 2);
  size_t i = 0;
  for (; i + 1 < n; i += 2) {
    out->push_back(big_endian ? static_cast<char16_t>(p[i] << 8 | p[i + 1])
                              : static_cast<char16_t>(p[i] | p[i + 1] << 8));
  }
  if (i < n) out->push_back(p[i]);
}

// The code page's conversion stops at a zero byte, which here is a unit of
// the text like any other.
void AppendAnsiWithZeros(const char* p, size_t n, std::u16string* out) {
  while (n > 0) {
    const void* zero = std::memchr(p, 0, n);
    const size_t run = zero ? static_cast<size_t>(static_cast<const char*>(zero) - p) : n;
    AppendAnsiAsUtf16(p, run, out);
    if (zero == nullptr) return;
    out->push_back(u'\0');
    p += run + 1;
    n -= run + 1;
  }
}

bool ReadProfileText(const std::u16string& path, std::u16string* text) {
  Buffer buffer;
  if (Env::Get()->ReadFile(path, kMaxProfileFileBytes, &buffer) != Status::kOk) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(buffer.data());
  const size_t n = buffer.size();
  if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
    AppendUtf16(p + 2, n - 2, false, text);
  } else if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
    AppendUtf16(p + 2, n - 2, true, text);
  } else if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
    AppendProfileUtf8(p + 3, n - 3, text);
  } else if (AnsiCodePageName() == "UTF-8") {
    // The system converts from a UTF-8 code page as it does after the mark.
    AppendProfileUtf8(p, n, text);
  } else {
    AppendAnsiWithZeros(buffer.data(), n, text);
  }
  return true;
}

enum class Entry { kMissing, kNoValue, kValue };

// Finds key in the first section named section; *value is a view into text.
Entry FindEntry(Text text, Text section, Text key, Text* value) {
  section = Trim(section);
  key = Trim(key);
  // The lines before the first section line make the section "".
  bool in_section = section.empty();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = pos;
    while (end < text.size() && text[end] != u'\n' && text[end] != u'\r') ++end;
    const Text line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty()) continue;
    if (line[0] == u'[') {
      const size_t close = line.rfind(u']');
      if (close != Text::npos && close > 0) {
        if (in_section) return Entry::kMissing;  // only the first section of the name
        in_section = AsciiNamesEqual(CutAtZero(Trim(line.substr(1, close - 1))), section);
        continue;
      }
    }
    if (!in_section) continue;
    const size_t eq = line.find(u'=');
    if (!AsciiNamesEqual(CutAtZero(TrimRight(line.substr(0, eq))), key)) continue;
    if (eq == Text::npos) return Entry::kNoValue;
    *value = CutAtZero(TrimLeft(line.substr(eq + 1)));
    return Entry::kValue;
  }
  return Entry::kMissing;
}

// Copies text into buffer (size > 0) unquoted, as the system does.
uint32_t CopyUnquoted(Text text, char16_t* buffer, uint32_t size) {
  const bool quoted =
      text.size() >= 2 && (text[0] == u'"' || text[0] == u'\'') && text.back() == text[0];
  // A quoted text is copied with its closing quote, which is then dropped:
  // when the quote did not fit, the last character goes in its place.
  const Text copy = quoted ? text.substr(1) : text;
  auto n = static_cast<uint32_t>(copy.size() < size ? copy.size() : size - 1);
  if (quoted && copy.size() <= size && n > 0) --n;
  copy.copy(buffer, n);
  buffer[n] = u'\0';
  return n;
}

bool HasZeroUnit(Text s) { return s.find(u'\0') != Text::npos; }

}  // namespace

namespace profile_reader {

uint32_t CopyDefault(const std::u16string& default_value, char16_t* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  Text text = CutAtZero(default_value);
  size_t n = text.size();
  while (n > 1 && text[n - 1] == u' ') --n;
  return CopyUnquoted(text.substr(0, n), buffer, size);
}

uint32_t ReadString(const std::u16string& section, const std::u16string& key,
                    const std::u16string& default_value, char16_t* buffer, uint32_t size,
                    const std::u16string& path) {
  if (buffer == nullptr || size == 0) return 0;
  // No line of a file holds a name with a zero unit.
  if (HasZeroUnit(section) || HasZeroUnit(key)) return CopyDefault(default_value, buffer, size);
  try {
    std::u16string text;
    Text value;
    if (ReadProfileText(path, &text) && FindEntry(text, section, key, &value) == Entry::kValue)
      return CopyUnquoted(value, buffer, size);
  } catch (const std::bad_alloc&) {
    // As a file the system could not hold: missing.
  }
  return CopyDefault(default_value, buffer, size);
}

int32_t ReadInt(const std::u16string& section, const std::u16string& key, int32_t default_value,
                const std::u16string& path) {
  char16_t text[kIntUnits];
  const uint32_t n = ReadString(section, key, u"", text, kIntUnits, path);
  if (n == 0) return default_value;
  uint32_t i = 0;
  while (i < n && text[i] <= u' ') ++i;
  const bool negative = i < n && text[i] == u'-';
  if (i < n && (text[i] == u'-' || text[i] == u'+')) ++i;
  uint32_t base = 10;
  if (i + 1 < n && text[i] == u'0') {
    const char16_t mark = text[i + 1];
    base = mark == u'x' ? 16 : mark == u'o' ? 8 : mark == u'b' ? 2 : 10;
    if (base != 10) i += 2;
  }
  uint32_t number = 0;
  for (; i < n; ++i) {
    const char16_t c = text[i];
    uint32_t digit;
    if (c >= u'0' && c <= u'9') {
      digit = c - u'0';
    } else if (c >= u'a' && c <= u'f') {
      digit = c - u'a' + 10;
    } else if (c >= u'A' && c <= u'F') {
      digit = c - u'A' + 10;
    } else {
      break;
    }
    if (digit >= base) break;
    number = number * base + digit;
  }
  return static_cast<int32_t>(negative ? 0u - number : number);
}

}  // namespace profile_reader

}  // namespace popCtrl::platform
