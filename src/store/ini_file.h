// The INI files on disk: UTF-8 text after a byte-order mark, at most
// kMaxIniFileBytes, written whole and atomically by the platform (a failed
// write leaves the old file whole).
//
// Reading decodes UTF-8 up to the first zero byte (a byte-order mark reads
// as U+FEFF, which the text rules skip with everything before the first
// '['); the model then turns every CR into an LF, so that CR LF, LF and a
// lone CR all end lines. The text of a day record file is scrambled
// (scramble.h) before it is encoded, and unscrambled after it is decoded.
#ifndef ZPOPCTRL_STORE_INI_FILE_H_
#define ZPOPCTRL_STORE_INI_FILE_H_

#include <zpopctrl/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace popCtrl {

// Files above this size are not read.
constexpr uint64_t kMaxIniFileBytes = 2097152;

// How a model's text is kept in its file.
enum class IniTextForm {
  kPlain,      // the policy files and the event record
  kScrambled,  // the day record files
};

// The result of the last Load, for owners that must not save over a file
// they could not read.
enum class IniLoadResult {
  kNone,        // no Load yet
  kLoaded,      // the file was read whole
  kIncomplete,  // read, but parsing stopped at a line (or a zero byte) before
                // the end: the table lacks what follows, which a save would lose
  kCreated,     // createIfMissing made a new empty file
  kMissing,     // no file at the path
  kTooLarge,    // over kMaxIniFileBytes; nothing read
  kFailed,      // a file is there but could not be read
};

// Reads the file's bytes as Load does: kLoaded, or kMissing, kTooLarge
// (nothing read) or kFailed. *status (when not null) gets what the platform
// said.
IniLoadResult ReadIniFileBytes(const std::u16string& path, platform::Buffer* bytes,
                               platform::Status* status = nullptr);

// Replaces *text by the text Load reads from these file bytes: UTF-8 up to the
// first zero byte, every CR turned into LF when cr_to_lf is set. False when
// bytes other than zeros follow that zero byte: they are not read.
bool DecodeIniFileBytes(const char* bytes, size_t n, bool cr_to_lf, std::u16string* text);

// Replaces *bytes by what the file of text holds: the byte-order mark and the
// text in UTF-8. False when there is no memory for it.
bool EncodeIniFileBytes(std::u16string_view text, platform::Buffer* bytes);

// Creates the folders before the path's last '/' and then the file, when it
// does not exist yet. S_OK, E_INVALIDARG for a path without '/', or an HRESULT
// made from the platform's error.
HRESULT CreateFileWithFolder(const std::u16string& path);

}  // namespace popCtrl

#endif  // ZPOPCTRL_STORE_INI_FILE_H_
