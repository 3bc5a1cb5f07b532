// Profile (INI) files read as the Windows profile calls read them.
//
// The file is read whole at every call; nothing is cached and nothing is
// written. These are the system's rules, as its answers show them (its
// documentation states only that quotes are dropped, that a text is cut to
// size - 1 and that a default loses its trailing blanks, which the system
// takes to be spaces):
//
// - Text: a file starting with FF FE is UTF-16LE, one starting with FE FF
//   UTF-16BE (an odd last byte is a unit U+0000 to U+00FF), one starting
//   with EF BB BF UTF-8 (ill-formed bytes become U+FFFD by the system's
//   rules, portable/profile_reader.cc); anything else is in the ANSI code
//   page (code_page.h; when that is UTF-8, by the same rules), zero bytes
//   included as zero units.
// - Lines end at CR or LF. Blanks are space, tab, LF, VT, FF, CR and U+001A,
//   nothing else; they are trimmed around each line, name and value, and
//   around the section and key asked for. Blank lines are skipped.
// - A line whose first character is '[' and that holds a ']' after it starts
//   a section; its name is what lies between the '[' and the last ']',
//   trimmed; text after that ']' is ignored. Any other line is an entry of
//   the current section, ';' lines included: the key is the text before the
//   first '=', the value the text after it; a line without '=' is a key
//   without a value. Keys before the first section line belong to the
//   section named "", which thereby comes first (a later "[]" is a second
//   section of that name).
// - Names and values end at their first zero unit (after trimming); a zero
//   unit ends nothing else.
// - Section and key names compare with only the ASCII letters folded. Only
//   the first section of a name is searched, and the first entry of a key in
//   it; a key without a value reads as missing.
// - A missing file, section or key, or a key without a value, gives the
//   default: cut at its first zero unit, trailing spaces (not other blanks)
//   stripped down to one character at least.
// - The value or default is copied unquoted when its first and last
//   characters are the same quote (" or ') and it has two characters at
//   least. A quoted text that fits the buffer only with its closing quote
//   loses its last character as well ("abc" read into 4 units gives "ab").
//
// A file that cannot be read, and one over kMaxProfileFileBytes, reads as
// missing, on both platforms. Thread-safe.
//
// On Windows the calls are the system's GetPrivateProfileStringW and
// GetPrivateProfileIntW on the file's full path (a relative path is taken
// against the current directory, not the Windows folder as the system
// would). A section or key holding a zero unit, which no file can hold, and
// a file over the size limit give the default without asking the system.
#ifndef ZPOPCTRL_PLATFORM_PROFILE_H_
#define ZPOPCTRL_PLATFORM_PROFILE_H_

#include <cstdint>
#include <string>

namespace popCtrl::platform {

// The system reads as missing only a file it cannot hold in memory, which
// depends on what is free (under Wine a 32-bit process read 300 MB and not
// 900 MB). A fixed bound gives the same answer everywhere and keeps a
// damaged file from costing the host hundreds of megabytes at every read;
// real profile files are a few kilobytes.
constexpr uint64_t kMaxProfileFileBytes = 16u << 20;

// Copies the value of key in section of the file at path, or the default,
// into buffer (size characters, the terminator included) by the rules above
// and returns the number of characters copied, terminator excluded. A text
// that does not fit is cut to size - 1 characters. With a null buffer or a
// size of 0 nothing is written and the result is 0.
uint32_t ReadProfileString(const std::u16string& section, const std::u16string& key,
                           const std::u16string& default_value, char16_t* buffer, uint32_t size,
                           const std::u16string& path);

// The number at the start of the value of key as ReadProfileString gives it
// into 30 units, or default_value when that text is empty (a missing file,
// section or key, a key without a value, an empty value). Leading characters
// up to U+0020 are skipped, then one sign, then a lower-case prefix 0x, 0o
// or 0b for base 16, 8 or 2; the digits of the base up to the first other
// character make the number ("102abc" gives 102, "abc" 0), which wraps at
// 32 bits as the unsigned Windows result does.
int32_t ReadProfileInt(const std::u16string& section, const std::u16string& key,
                       int32_t default_value, const std::u16string& path);

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_PROFILE_H_
