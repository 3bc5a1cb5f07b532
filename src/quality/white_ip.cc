#include "quality/white_ip.h"

#include <memory>
#include <string_view>

#include "platform/env.h"
#include "platform/profile.h"
#include "quality/white_list.h"
#include "quality/zaef_container.h"
#include "store/data_paths.h"
#include "support/wide_text.h"

namespace popCtrl {

namespace {

constexpr uint32_t kAddressBufferUnits = 1024;

// Walks the items from the current one on; true at the first whose pattern
// begins the address.
bool AnyItemMatches(WhiteListCursor& cursor, const std::u16string& address) {
  std::u16string pattern;
  do {
    cursor.ReadIpAttribute(&pattern);  // a missing attribute is the empty pattern
    pattern = FoldedAscii(pattern);
    // Only a first occurrence at the very start counts.
    if (address.find(pattern) == 0) return true;
  } while (cursor.ToNextItem());
  return false;
}

}  // namespace

bool ReadExtranetIp(std::u16string* address) {
  address->clear();
  const std::u16string root = GetDataRoot();
  if (root.empty()) return false;
  const std::u16string path = root + u"/data/netincrease_cfg.ini";
  platform::FileInfo info;
  if (platform::Env::Get()->Stat(path, &info) != platform::Status::kOk || info.is_directory)
    return false;
  char16_t buffer[kAddressBufferUnits];
  const uint32_t n = platform::ReadProfileString(u"extranetip", u"ip", u"", buffer,
                                                 kAddressBufferUnits, path);
  // A value of size - 1 characters may have been cut to fit: not an address.
  if (n == 0 || n >= kAddressBufferUnits - 1) return false;
  address->assign(buffer, n);
  return true;
}

bool IsWhiteIpHost() {
  std::u16string address;
  if (!ReadExtranetIp(&address) || address.empty()) return false;
  address.push_back(u'.');  // so that the pattern 10.1.1. does not match 10.1.11.5

  std::unique_ptr<uint8_t[]> body;
  uint32_t length = 0;
  if (!ReadZaefContainer(GetDataRoot() + u"/data/whiteurl.dat", &body, &length)) return false;
  if (length == 0) return false;

  WhiteListCursor cursor;
  if (!cursor.LoadText(std::string_view(reinterpret_cast<const char*>(body.get()), length)))
    return false;
  body.reset();  // the document holds what is needed
  cursor.ToRoot();
  if (!cursor.ToChild("whiteiphost")) return false;

  // The full list first, wherever it stands among the children.
  if (cursor.ToChild("whiteiphostfull")) {
    if (cursor.ToChild("item")) {
      if (AnyItemMatches(cursor, address)) return true;
      cursor.ToParent();
    }
    cursor.ToParent();
  }
  if (cursor.ToChild("whiteiphostblur") && cursor.ToChild("item"))
    return AnyItemMatches(cursor, address);
  return false;
}

}  // namespace popCtrl
