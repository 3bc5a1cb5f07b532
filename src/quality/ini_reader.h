// IniReader: a read-only INI file in one of three encodings, for the suite's
// own configuration files (security/vxde/deconfig.ini, cloudctrl.config).
//
// The line rules are those of the store's INI text (store/ini_text.h), read
// into a ZIniWrapEx: parsing starts at the first '[', names fold to lower
// case, and a line that is neither a section nor a key line ends the parse.
// Unlike ZIniWrapEx, such a line, a missing "[", or a file of 2 bytes or less
// fails the whole load. Not thread-safe; each caller builds its own.
#ifndef ZPOPCTRL_QUALITY_INI_READER_H_
#define ZPOPCTRL_QUALITY_INI_READER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "store/ini_wrap.h"

namespace popCtrl {

enum IniEncoding : int32_t {
  kIniAnsi = 1,     // the system ANSI code page (platform/code_page.h)
  kIniUtf8 = 2,
  kIniUtf16Le = 3,  // a final odd byte is dropped
};

// Files above this are not read.
constexpr uint64_t kMaxIniReaderFileBytes = 2097152;

class IniReader {
 public:
  IniReader() = default;
  IniReader(const IniReader&) = delete;
  IniReader& operator=(const IniReader&) = delete;

  // Empties the table, reads the file whole (at most kMaxIniReaderFileBytes)
  // and parses it, decoded by encoding up to its first zero character with
  // every CR taken as LF. False for a missing, unreadable, too large or too
  // small file, an unknown encoding, a text without '[' and a bad line;
  // entries before a bad line stay, but the load counts as failed.
  bool LoadFile(const std::u16string& path, int32_t encoding);

  // The entry's leading decimal number (blanks, sign, digits; 0 without
  // digits), or def when the section or key is absent. Never throws.
  int32_t ReadInt(std::u16string_view section, std::u16string_view key, int32_t def) const;

 private:
  ZIniWrapEx table_;  // the sections and keys read
};

}  // namespace popCtrl

#endif  // ZPOPCTRL_QUALITY_INI_READER_H_
