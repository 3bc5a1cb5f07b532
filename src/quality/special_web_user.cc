#include "quality/special_web_user.h"

#include <cstring>
#include <limits>
#include <new>

#include "platform/env.h"
#include "quality/ini_reader.h"
#include "support/wide_text.h"
#include "support/ztime.h"

namespace popCtrl {

namespace {

namespace pf = platform;

constexpr char16_t kRecommendKey[] = u"software\\Tarvel\\antivirus\\recommend";
constexpr char16_t kSpecialWebValue[] = u"SpecailWebEx";
constexpr uint32_t kDateBufferUnits = 256;
constexpr size_t kMaxDateUnits = 255;

// The host executable's folder with its final '/'; empty when the path has
// no folder, and then the files count as missing.
std::u16string HostFolder() {
  const std::u16string exe = pf::Env::Get()->ExecutablePath();
  const size_t slash = exe.rfind(u'/');
  return slash == std::u16string::npos ? std::u16string() : exe.substr(0, slash + 1);
}

bool IsFile(const std::u16string& path) {
  pf::FileInfo info;
  return pf::Env::Get()->Stat(path, &info) == pf::Status::kOk && !info.is_directory;
}

// The text of a REG_SZ's bytes: up to its first zero unit, at most
// kMaxDateUnits units. Byte order as stored (little-endian).
std::u16string TextOfValue(const char16_t* units, uint32_t size_bytes) {
  const size_t n = size_bytes / 2;
  size_t len = 0;
  while (len < n && len < kMaxDateUnits && units[len] != 0) ++len;
  return std::u16string(units, len);
}

// One "%d" of the C library's scanning: blanks, an optional sign, at least
// one digit. Saturates at the 32-bit limits.
bool ScanInt(std::u16string_view text, size_t* pos, int32_t* value) {
  size_t i = *pos;
  while (i < text.size() && IsWideSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  const size_t digits = i;
  int64_t v = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    v = v * 10 + (text[i] - u'0');
    if (v > std::numeric_limits<int32_t>::max()) v = std::numeric_limits<int32_t>::max();
  }
  if (i == digits) return false;
  *value = static_cast<int32_t>(negative ? -v : v);
  *pos = i;
  return true;
}

}  // namespace

int32_t CZorRegisterKey::Open(const std::u16string& path, uint32_t access) {
  Close();
  return pf::OpenRegistryKey(path, access, &key_);
}

int32_t CZorRegisterKey::Close() {
  key_.reset();
  return pf::kErrorSuccess;
}

int32_t GetDeconfigUserType() {
  const std::u16string folder = HostFolder();
  if (folder.empty()) return 0;
  IniReader reader;
  if (!reader.LoadFile(folder + u"security/vxde/deconfig.ini", kIniAnsi)) return 0;
  return reader.ReadInt(u"main", u"ut", 0);
}

bool IsSpecialWebUser() {
  const std::u16string folder = HostFolder();
  if (folder.empty()) return false;
  const std::u16string path = folder + u"cloudctrl.config";
  IniReader reader;
  if (!IsFile(path) || !reader.LoadFile(path, kIniUtf8)) return false;
  if (reader.ReadInt(u"SpecailWebUser", u"Enable", 0) != 1) return false;
  const int32_t limit = reader.ReadInt(u"SpecailWebUser", u"LimitDays", 20);
  std::u16string date;
  if (!ReadSpecialWebDate(&date) || date.empty()) return false;
  return IsWithinSpecialWindow(date, limit);
}

bool ReadSpecialWebDate(std::u16string* text) {
  text->clear();
  CZorRegisterKey key;
  if (key.Open(kRecommendKey, pf::kKeyRead | pf::kKeyWow64_32Key) != pf::kErrorSuccess)
    return false;
  char16_t buffer[kDateBufferUnits];
  uint32_t type = pf::kRegNone;
  uint32_t size = sizeof buffer;
  const int32_t result = key.key()->QueryValue(kSpecialWebValue, &type, buffer, &size);
  if (result == pf::kErrorSuccess) {
    if (type != pf::kRegSz) return false;
    *text = TextOfValue(buffer, size);
    return true;
  }
  if (result != pf::kErrorMoreData || type != pf::kRegSz) return false;
  // Longer than the buffer: read it whole, keep the start.
  const uint32_t units = size / 2 + 1;
  std::unique_ptr<char16_t[]> whole(new (std::nothrow) char16_t[units]);
  if (!whole) return false;
  size = units * 2;
  if (key.key()->QueryValue(kSpecialWebValue, &type, whole.get(), &size) != pf::kErrorSuccess ||
      type != pf::kRegSz)
    return false;
  *text = TextOfValue(whole.get(), size);
  return true;
}

bool IsWithinSpecialWindow(std::u16string_view date, int32_t limit_days) {
  int32_t year = 0, month = 0, day = 0;
  size_t pos = 0;
  if (!ScanInt(date, &pos, &year) || pos >= date.size() || date[pos++] != u'-' ||
      !ScanInt(date, &pos, &month) || pos >= date.size() || date[pos++] != u'-' ||
      !ScanInt(date, &pos, &day))
    return false;
  if (year == 0 || month == 0 || day == 0 || month > 12 || day > 31) return false;

  // "%04d%02d%02d" is eight digits only for these ranges; anything else
  // would fail the date check anyway.
  std::u16string recorded;
  if (year > 0 && year <= 9999 && month > 0 && day > 0) {
    SystemTime t{};
    t.year = static_cast<uint16_t>(year);
    t.month = static_cast<uint16_t>(month);
    t.day = static_cast<uint16_t>(day);
    recorded = ValidDateOrEmpty(FormatDate(t));
  }
  const std::u16string today = GetTodayUtcDate();
  // Date texts are digits, so ordinal order is the order without case.
  if (today < recorded) return false;  // a date in the future
  return DaysBetween(today, recorded) < limit_days;
}

}  // namespace popCtrl
