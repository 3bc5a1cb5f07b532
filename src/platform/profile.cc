// The profile reader of our own, with the rules of the Windows profile calls.
#include "platform/profile.h"

#include <string_view>

#include "platform/case_fold.h"
#include "platform/code_page.h"
#include "platform/env.h"
#include "platform/utf.h"

namespace popCtrl::platform {

namespace {

// Looks up one key of an INI file by scanning its text from the top at each call. ReadString and
// ReadInt both go through LookupValue, which has ReadProfileText load and decode the file, then
// walks it line by line with Trim and NamesEqual. No state is kept between calls. A file that
// cannot be read looks the same to callers as a missing key, and both lead to the default.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f'; }

// The result is a view into the storage of s and is valid only as long as that is; a text of
// blanks alone gives an empty view.
std::u16string_view Trim(std::u16string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Picks the decoding by the leading bytes, which are not passed on as text. Returns false only
// when the read fails; an empty file is an empty text.
bool ReadProfileText(const std::u16string& path, std::u16string* text) {
  Buffer buffer;
  if (Env::Get()->ReadFile(path, kMaxProfileFileBytes, &buffer) != Status::kOk) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(buffer.data());
  const size_t n = buffer.size();
  if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
    text->reserve((n - 2) / 2);
    for (size_t i = 2; i + 1 < n; i += 2) {
      // Low byte first: 41 00 gives U+0041.
      const char16_t c = static_cast<char16_t>(p[i] | (p[i + 1] << 8));
      if (c == 0) break;
      text->push_back(c);
    }
  } else if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
    // Whatever the code page, the bytes after a UTF-8 mark are UTF-8.
    AppendUtf8AsUtf16(buffer.data() + 3, n - 3, text);
  } else {
    AppendAnsiAsUtf16(buffer.data(), n, text);
  }
  return true;
}

}  // namespace

namespace profile_reader {

bool LookupValue(const std::u16string& section, const std::u16string& key,
                 const std::u16string& path, std::u16string* value) {
  std::u16string text;
  if (!ReadProfileText(path, &text)) return false;
  // The line, name and value views below point into text, so it must not change during the scan.
  const std::u16string_view all(text);
  bool in_section = false;  // inside the first section of the name
  size_t pos = 0;
  while (pos < all.size()) {
    size_t end = pos;
    while (end < all.size() && all[end] != u'\n' && all[end] != u'\r') ++end;
    const std::u16string_view line = Trim(all.substr(pos, end - pos));
    // Steps over one line end character. A CR LF pair thus yields an empty line in between, which
    // is skipped.
    pos = end + 1;
    if (line.empty() || line[0] == u';') continue;
    if (line[0] == u'[') {
      // The next header ends the search, so a later section of the same name is not looked at.
      if (in_section) return false;
      const size_t close = line.find(u']');
      // In "[abc]" the bracket is at 4, so 3 characters from index 1 are the name.
      const std::u16string_view name =
          line.substr(1, close == std::u16string_view::npos ? std::u16string_view::npos : close - 1);
      in_section = NamesEqual(Trim(name), section);
      continue;
    }
    if (!in_section) continue;
    const size_t eq = line.find(u'=');
    if (eq == std::u16string_view::npos || !NamesEqual(Trim(line.substr(0, eq)), key)) continue;
    // Only the first '=' divides: "a=b=c" gives a the value "b=c".
    std::u16string_view v = Trim(line.substr(eq + 1));
    // The size check keeps a lone quote, which is its own first and last character. One pair is
    // removed, after trimming, so blanks inside the quotes stay.
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    value->assign(v);
    return true;
  }
  return false;
}

uint32_t ReadString(const std::u16string& section, const std::u16string& key,
                    const std::u16string& default_value, char16_t* buffer, uint32_t size,
                    const std::u16string& path) {
  if (buffer == nullptr || size == 0) return 0;
  std::u16string value;
  if (!LookupValue(section, key, path, &value)) {
    // Only trailing blanks of the default go; leading ones are kept.
    size_t n = default_value.size();
    while (n > 0 && IsBlank(default_value[n - 1])) --n;
    value.assign(default_value, 0, n);
  }
  // With size 4, "abcdef" is cut to 3 characters plus the terminator. Size is at least 1 here, so
  // size - 1 cannot wrap.
  const auto copied = static_cast<uint32_t>(value.size() < size ? value.size() : size - 1);
  value.copy(buffer, copied);
  buffer[copied] = u'\0';
  return copied;
}

int32_t ReadInt(const std::u16string& section, const std::u16string& key, int32_t default_value,
                const std::u16string& path) {
  std::u16string value;
  // An empty value gives the default too, but one without leading digits, such as "abc", gives 0.
  if (!LookupValue(section, key, path, &value) || value.empty()) return default_value;
  size_t i = 0;
  const bool negative = value[0] == u'-';
  if (value[0] == u'-' || value[0] == u'+') ++i;
  // Unsigned, so that too many digits wrap instead of overflowing a signed type: "4294967295"
  // gives -1.
  uint32_t n = 0;
  for (; i < value.size() && value[i] >= u'0' && value[i] <= u'9'; ++i)
    n = n * 10u + static_cast<uint32_t>(value[i] - u'0');
  return static_cast<int32_t>(negative ? 0u - n : n);
}

}  // namespace profile_reader

}  // namespace popCtrl::platform
