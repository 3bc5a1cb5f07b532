/*
 * Builds a log line's bytes piece by piece, adding to the end of the caller's string and never
 * clearing it, with text copied in unescaped runs and an escape between them.
 */
#include "diag/log_format.h"

#include <algorithm>
#include <cstdio>

#include "platform/portable/utf.h"

namespace popCtrl {

namespace {

bool NeedsEscape(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == u'\\'; }

void AppendEscape(char16_t c, std::string* out) {
  switch (c) {
    case u'\\':
      out->append("\\\\");
      return;
    case u'\n':
      out->append("\\n");
      return;
    case u'\r':
      out->append("\\r");
      return;
    case u'\t':
      out->append("\\t");
      return;
    default: {
      // Two hex digits are enough because NeedsEscape picks nothing above U+009F: U+001B splits
      // into 1 and 0xB and gives "\x1b".
      static const char kHex[] = "0123456789abcdef";
      const char escape[4] = {'\\', 'x', kHex[(c >> 4) & 0xF], kHex[c & 0xF]};
      out->append(escape, sizeof escape);
    }
  }
}

}  // namespace

void AppendLinePrefix(const platform::CalendarTime& t, uint32_t thread_id, std::string* out) {
  char prefix[96];
  const int n = std::snprintf(prefix, sizeof prefix, "%04d-%02d-%02d %02d:%02d:%02d|~%04lu| ",
                              t.year, t.month, t.day, t.hour, t.minute, t.second,
                              static_cast<unsigned long>(thread_id));
  // snprintf returns the length it wanted, which can exceed the buffer, so the count is capped at
  // the 95 characters that can be stored.
  if (n > 0) out->append(prefix, std::min(static_cast<size_t>(n), sizeof prefix - 1));
}

void AppendLogText(std::u16string_view text, std::string* out) {
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!NeedsEscape(text[i])) continue;
    // Escapes are all below U+00A0, so a run never splits a surrogate pair.
    platform::AppendUtf16AsUtf8(text.substr(start, i - start), out);
    AppendEscape(text[i], out);
    start = i + 1;
  }
  // The run after the last escape, or the whole text when nothing needed one; start may equal the
  // size, which gives an empty run.
  platform::AppendUtf16AsUtf8(text.substr(start), out);
}

void AppendLogInt(int32_t value, std::string* out) {
  // The longest value, "-2147483648", takes 11 characters and a terminator, so n needs no cap
  // here.
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "%d", static_cast<int>(value));
  if (n > 0) out->append(digits, static_cast<size_t>(n));
}

void AppendLogUInt(uint32_t value, std::string* out) {
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "%lu", static_cast<unsigned long>(value));
  if (n > 0) out->append(digits, static_cast<size_t>(n));
}

}  // namespace popCtrl
