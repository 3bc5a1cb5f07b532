// The sample VIP library: hands out an IZVipUserInfo whose user-info text is
// the content of "zvipcore.json" in the library's own folder, read at every
// GetUserInfo. Built against the public headers alone, as a VIP library of
// the suite would be; see README.md beside this file.
#include <zpopctrl/bstr.h>
#include <zpopctrl/vipcore.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "user_info_base.h"

namespace {

constexpr char kUserInfoFile[] = "zvipcore.json";
constexpr size_t kMaxUserInfoBytes = 64 * 1024;  // a larger file gives no text

#if defined(_WIN32)
// The folder of this library's file, with its trailing separator; empty when
// not found. (The public headers bring the system's declarations on Windows.)
std::string OwnFolder() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&OwnFolder), &self))
    return std::string();
  char path[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameA(self, path, sizeof path);
  if (n == 0 || n >= sizeof path) return std::string();
  const std::string full(path, n);
  const size_t slash = full.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
}
#else
// The folder of this library's file, with its trailing '/', found in the
// process's memory map by an address inside the library; empty when not found.
std::string OwnFolder() {
  const uintptr_t self = reinterpret_cast<uintptr_t>(&OwnFolder);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    // start-end perms offset dev inode path
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode;
    if (!(fields >> range >> perms >> offset >> device >> inode)) continue;
    const size_t dash = range.find('-');
    if (dash == std::string::npos) continue;
    const uintptr_t start = std::stoull(range.substr(0, dash), nullptr, 16);
    const uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (self < start || self >= end) continue;
    std::string path;
    std::getline(fields >> std::ws, path);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  }
  return std::string();
}
#endif

// UTF-8 to UTF-16; each ill-formed sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(const std::string& bytes) {
  std::u16string out;
  size_t i = 0;
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
  while (i < bytes.size()) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    size_t extra = 0;
    uint32_t code = lead;
    uint32_t min = 0;
    if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, code = lead & 0x07, min = 0x10000;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, code = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, code = lead & 0x1F, min = 0x80;
    } else if (lead >= 0x80) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    size_t n = 1;
    for (; n <= extra && i + n < bytes.size(); ++n) {
      const unsigned char next = static_cast<unsigned char>(bytes[i + n]);
      if ((next & 0xC0) != 0x80) break;
      code = code << 6 | (next & 0x3F);
    }
    if (n != extra + 1 || code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      out.push_back(0xFFFD);
      i += n;
      continue;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else if (code != 0) {
      out.push_back(static_cast<char16_t>(code));
    }
    i += n;
  }
  return out;
}

class SampleUserInfo final : public zvip::UserInfoBase {
 public:
  // Any caller and TryNo are accepted; the sample's answer depends on neither.
  HRESULT ZPC_CALL Initialize(int32_t, int32_t) override {
    initialized_ = true;
    return S_OK;
  }
  HRESULT ZPC_CALL Uninitialize() override {
    initialized_ = false;
    return S_OK;
  }
  HRESULT ZPC_CALL Reserved() override { return E_FAIL; }
  HRESULT ZPC_CALL GetUserInfo(BSTR* info) override {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    if (!initialized_) return E_FAIL;
    std::ifstream file(OwnFolder() + kUserInfoFile, std::ios::binary);
    if (!file) return E_FAIL;
    std::string bytes;
    char chunk[4096];
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
      bytes.append(chunk, static_cast<size_t>(file.gcount()));
      if (bytes.size() > kMaxUserInfoBytes) return E_FAIL;
    }
    *info = SysAllocString(reinterpret_cast<const ZPC_WCHAR*>(Utf8ToUtf16(bytes).c_str()));
    return *info != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  ~SampleUserInfo() override = default;
  bool initialized_ = false;  // between Initialize and Uninitialize
};

}  // namespace

#if defined(_WIN32)
#define ZVIP_EXPORT  // zvipcore.def names the export
#else
#define ZVIP_EXPORT __attribute__((visibility("default")))
#endif

extern "C" ZVIP_EXPORT HRESULT ZPC_CALL ZVipGetClassObject(const GUID* iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (iid == nullptr || (*iid != IID_IZVipUserInfo && *iid != IID_IUnknown))
    return E_NOINTERFACE;
  *out = static_cast<IZVipUserInfo*>(new SampleUserInfo);
  return S_OK;
}

#if defined(_WIN32) && defined(__GLIBCXX__)
// Built with mingw-w64's static C++ run-time library, this library carries a
// copy of its own, which each load starts afresh; the pool it keeps for
// exceptions thrown while memory is short would stay behind at every unload,
// and the module loads and frees this library at each quality check.
namespace __gnu_cxx {
void __freeres();
}  // namespace __gnu_cxx

namespace {
__attribute__((destructor)) void GiveBackRunTimePool() { __gnu_cxx::__freeres(); }
}  // namespace
#endif
