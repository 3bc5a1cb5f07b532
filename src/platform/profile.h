// Profile (INI) files read with the rules of the Windows profile calls.
//
// The file is read whole at every call; nothing is cached and nothing is
// written. A file starting with FF FE is UTF-16LE; one starting with a UTF-8
// BOM is UTF-8 (the BOM skipped); anything else is read in the ANSI code page
// (code_page.h). A zero character ends the text. Lines end at CR LF, LF or
// CR. A section starts at a line "[name]" (blanks around the name dropped;
// text after the first "]" ignored); entries are "key=value" lines. Section
// and key names compare without regard to case (case_fold.h). Blanks (space,
// tab, vertical tab, form feed) around keys and values are trimmed; a value
// whose first and last characters are matching quotes (" or ') loses them.
// A line starting with ';' after blanks is a comment; lines without '=' and
// lines before the first section are ignored; no escapes, and a ';' inside a
// value is part of it. Only the first section of a name is read, and the
// first entry of a key in it. A missing file, one that cannot be read, and
// one over kMaxProfileFileBytes read as missing. Thread-safe.
//
// On Windows the three calls are the system's GetPrivateProfileStringW and
// GetPrivateProfileIntW on the file's full path (a relative path is taken
// against the current directory, not the Windows folder as the system would),
// so the system's rules hold there: its code page, its notion of blanks and
// comments, its caching, and files of any size.
#ifndef ZPOPCTRL_PLATFORM_PROFILE_H_
#define ZPOPCTRL_PLATFORM_PROFILE_H_

#include <cstdint>
#include <string>

namespace popCtrl::platform {

// Windows reads profile files of any size; here a larger one is missing.
constexpr uint64_t kMaxProfileFileBytes = 16u << 20;

// Copies the value of key in section of the file at path, or default_value
// with trailing blanks stripped when the file, the section or the key is
// missing, into buffer (size characters, the terminator included) and
// returns the number of characters copied, terminator excluded. A text that
// does not fit is cut to size - 1 characters and terminated, and the result
// is size - 1. With a null buffer or a size of 0 nothing is written and the
// result is 0.
uint32_t ReadProfileString(const std::u16string& section, const std::u16string& key,
                           const std::u16string& default_value, char16_t* buffer, uint32_t size,
                           const std::u16string& path);

// The leading decimal number of the value of key ("102abc" gives 102; an
// optional sign; no digits gives 0; values beyond 32 bits wrap, as the
// unsigned Windows result does), or default_value when the file, the section
// or the key is missing or the value is empty.
int32_t ReadProfileInt(const std::u16string& section, const std::u16string& key,
                       int32_t default_value, const std::u16string& path);

// The value of key in section, trimmed and unquoted; false when the file, the
// section or the key is missing.
bool LookupProfileValue(const std::u16string& section, const std::u16string& key,
                        const std::u16string& path, std::u16string* value);

// Our own reader of the rules above, with the same contracts; the POSIX
// calls are these.
namespace profile_reader {

uint32_t ReadString(const std::u16string& section, const std::u16string& key,
                    const std::u16string& default_value, char16_t* buffer, uint32_t size,
                    const std::u16string& path);
int32_t ReadInt(const std::u16string& section, const std::u16string& key, int32_t default_value,
                const std::u16string& path);
bool LookupValue(const std::u16string& section, const std::u16string& key,
                 const std::u16string& path, std::u16string* value);

}  // namespace profile_reader

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_PROFILE_H_
