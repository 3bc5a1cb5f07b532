/*
 * Folds, compares, parses, formats and trims UTF-16 text one unit at a time. The formatters append
 * to the caller's string, with FormatInt and AppendInt both ending in AppendUInt.
 */
#include "support/wide_text.h"

#include <limits>

namespace popCtrl {

std::u16string FoldedAscii(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = FoldAscii(c);
  return out;
}

bool EqualsFoldedAscii(std::u16string_view a, std::u16string_view b) {
  // Folding maps one unit to one unit, so texts of different sizes cannot match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

int32_t ParseDecimalInt(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && IsWideSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
    negative = text[i] == u'-';
    ++i;
  }
  int64_t value = 0;
  // The limit is a magnitude, 2147483648 for negative numbers and 2147483647 otherwise; 64 bits
  // hold both, and also ten times either plus a digit.
  const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                 : std::numeric_limits<int32_t>::max();
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    if (value > limit) value = limit;  // saturate; keep consuming digits
  }
  return static_cast<int32_t>(negative ? -value : value);
}

void AppendUInt(uint32_t value, std::u16string* out) {
  // Ten units fit the largest value, 4294967295. Digits come out lowest first and are appended in
  // reverse.
  char16_t buf[10];
  int n = 0;
  do {
    buf[n++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) out->push_back(buf[--n]);
}

void AppendInt(int32_t value, std::u16string* out) {
  if (value < 0) {
    out->push_back(u'-');
    // Negating as unsigned also works for INT32_MIN, whose magnitude 2147483648 has no int32_t
    // form.
    AppendUInt(0u - static_cast<uint32_t>(value), out);
  } else {
    AppendUInt(static_cast<uint32_t>(value), out);
  }
}

std::u16string FormatInt(int32_t value) {
  std::u16string out;
  AppendInt(value, &out);
  return out;
}

std::u16string_view TrimWideSpace(std::u16string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && IsWideSpace(text[b])) ++b;
  while (e > b && IsWideSpace(text[e - 1])) --e;
  return text.substr(b, e - b);
}

}  // namespace popCtrl
