/*
 * Turns INI file bytes into UTF-16 text and back, and creates new files together with their
 * folders. Reading the bytes and decoding them are separate steps, so a caller can tell a file it
 * could not read from one whose text ends early.
 */
#include "store/ini_file.h"

#include <algorithm>
#include <cstring>

#include "platform/portable/utf.h"
#include "platform/status.h"

namespace popCtrl {

namespace pf = platform;

namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";

}  // namespace

IniLoadResult ReadIniFileBytes(const std::u16string& path, pf::Buffer* bytes, pf::Status* status) {
  const pf::Status read = pf::Env::Get()->ReadFile(path, kMaxIniFileBytes, bytes);
  if (status != nullptr) *status = read;
  switch (read) {
    case pf::Status::kOk:
      return IniLoadResult::kLoaded;
    case pf::Status::kNotFound:
      return IniLoadResult::kMissing;
    case pf::Status::kTooLarge:
      return IniLoadResult::kTooLarge;
    default:
      return IniLoadResult::kFailed;
  }
}

bool DecodeIniFileBytes(const char* bytes, size_t n, bool cr_to_lf, std::u16string* text) {
  text->clear();
  if (n == 0) return true;  // an empty buffer may have no data pointer at all
  pf::AppendUtf8AsUtf16(bytes, n, text, cr_to_lf);
  // Decoding stops at a zero byte; anything but zeros after it is unread.
  const char* zero = static_cast<const char*>(std::memchr(bytes, 0, n));
  // The bytes "a", 0, 0 give true and "a", 0, "b" give false; the text is "a" both times.
  return zero == nullptr || std::all_of(zero, bytes + n, [](char c) { return c == 0; });
}

bool EncodeIniFileBytes(std::u16string_view text, pf::Buffer* bytes) {
  const size_t bom = sizeof kBom - 1;
  // Three bytes a unit is the worst case, as a surrogate pair needs four for two units. One unit
  // of U+00E9 reserves 6 bytes and is cut to 5.
  if (!bytes->Resize(bom + 3 * text.size())) return false;
  std::memcpy(bytes->data(), kBom, bom);
  bytes->Truncate(bom + pf::EncodeUtf8(text, bytes->data() + bom));
  return true;
}

HRESULT CreateFileWithFolder(const std::u16string& path) {
  const size_t slash = path.rfind(u'/');
  if (slash == std::u16string::npos) return E_INVALIDARG;
  pf::Env* env = pf::Env::Get();
  // For "/x.dat" the slash is at 0 and there is no folder to create.
  if (slash > 0) {
    const pf::Status folder = env->CreateDirectories(path.substr(0, slash));
    if (folder != pf::Status::kOk) return pf::HresultFromStatus(folder);
  }
  return pf::HresultFromStatus(env->CreateNewFile(path));
}

}  // namespace popCtrl
