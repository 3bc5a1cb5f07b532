// The bytes of the decision log's lines, apart from the file that holds them.
#ifndef ZPOPCTRL_DIAG_LOG_FORMAT_H_
#define ZPOPCTRL_DIAG_LOG_FORMAT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace popCtrl {

// Appends the line prefix "YYYY-MM-DD hh:mm:ss|~tttt| " of the local time t
// and the thread id (decimal, zero-padded to at least four digits).
void AppendLinePrefix(const platform::CalendarTime& t, uint32_t thread_id, std::string* out);

inline std::string FormatLinePrefix(const platform::CalendarTime& t, uint32_t thread_id) {
  std::string out;
  AppendLinePrefix(t, thread_id, &out);
  return out;
}

// Appends the UTF-8 form of a text piece. Control characters (U+0000 to
// U+001F and U+007F to U+009F) are written as escapes, so no text can end a
// line or forge one: "\n", "\r", "\t" and otherwise "\x" with two lower-case
// hex digits ("\x1b"). A backslash is written doubled ("\\"), so every
// escape reads back one way. Every other character is written as it is; a
// lone surrogate becomes U+FFFD.
void AppendLogText(std::u16string_view text, std::string* out);

// "%d" and "%lu" of 32-bit values.
void AppendLogInt(int32_t value, std::string* out);
void AppendLogUInt(uint32_t value, std::string* out);

}  // namespace popCtrl

#endif  // ZPOPCTRL_DIAG_LOG_FORMAT_H_
