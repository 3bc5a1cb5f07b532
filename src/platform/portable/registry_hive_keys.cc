// The hive-file registry: HKEY_LOCAL_MACHINE as a text hive file, read
// through the Env and rewritten whole under the hive's lock file.
#include "platform/portable/registry_hive_keys.h"

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/env.h"
#include "platform/lock.h"
#include "platform/module_state.h"
#include "platform/registry.h"
#include "platform/portable/registry_hive.h"
#include "platform/portable/utf.h"

namespace popCtrl::platform {

namespace {

constexpr char16_t kRoot[] = u"HKEY_LOCAL_MACHINE";
// Set-value rights: KEY_SET_VALUE and the generic rights that map onto it.
constexpr uint32_t kSetValueBits = 0x0002 | 0x40000000 | 0x10000000;

bool HasBadUnit(std::u16string_view s) {
  for (char16_t c : s) {
    if (c == 0 || c == u'\r' || c == u'\n') return true;
  }
  return false;
}

// The full path of a key below HKEY_LOCAL_MACHINE; *is_root when it is the
// root itself, which always exists.
std::u16string FullPath(std::u16string_view sub, bool* is_root) {
  const std::u16string normal = RegistryHive::NormalizePath(sub);
  *is_root = normal.empty();
  std::u16string full(kRoot);
  if (!normal.empty()) {
    full.push_back(u'\\');
    full.append(normal);
  }
  return full;
}

// The last hive parsed, with the bytes it was parsed from: queries of an
// unchanged hive skip the parse. Comparing the bytes, not the file's times,
// keeps a rewrite within one clock tick from being missed.
struct HiveCache {
  Lock mu;
  std::u16string path;                       // hive file the entry came from
  std::string bytes;                         // its content
  std::shared_ptr<const RegistryHive> hive;  // parsed from bytes; null when none

  // At unload: the entry goes.
  void Release() {
    std::shared_ptr<const RegistryHive> dropped;  // freed after the lock is let go
    std::lock_guard<Lock> lock(mu);
    std::u16string().swap(path);
    std::string().swap(bytes);
    dropped.swap(hive);
  }
};

HiveCache& Cache() {
  static ModuleState<HiveCache> cache;
  return *cache;
}

// The hive of a missing file, shared by every such read. Without an owner:
// an empty hive holds no heap, and it is never destroyed.
std::shared_ptr<const RegistryHive> EmptyHive() {
  static ModuleState<RegistryHive> empty;
  return std::shared_ptr<const RegistryHive>(std::shared_ptr<void>(), &*empty);
}

// Reads the hive for queries: a missing or unreadable hive is empty.
std::shared_ptr<const RegistryHive> ReadHive(const std::u16string& path) {
  Buffer buffer;
  if (Env::Get()->ReadFile(path, kMaxHiveBytes, &buffer) != Status::kOk) return EmptyHive();
  HiveCache& cache = Cache();
  {
    std::lock_guard<Lock> lock(cache.mu);
    if (cache.hive != nullptr && cache.path == path && cache.bytes.size() == buffer.size() &&
        (buffer.size() == 0 || std::memcmp(cache.bytes.data(), buffer.data(), buffer.size()) == 0))
      return cache.hive;
  }
  auto hive = std::make_shared<RegistryHive>();
  hive->Parse(buffer.data(), buffer.size());
  std::lock_guard<Lock> lock(cache.mu);
  cache.path = path;
  cache.bytes.assign(buffer.data(), buffer.size());
  cache.hive = hive;
  return hive;
}

// Load, change, save under the hive's lock. change gets the hive's bytes as
// they are and the hive parsed from them; it returns false when there is
// nothing to write, else puts the new bytes into *out. A hive that cannot be
// read (other than a missing one) is never written over.
using HiveChange =
    std::function<bool(std::string_view bytes, RegistryHive* hive, std::string* out)>;

int32_t UpdateHive(const std::u16string& path, const HiveChange& change) {
  if (!Env::Get()->HiveWritable(path)) return kErrorAccessDenied;
  Env* env = Env::Get();
  std::unique_ptr<FileLock> lock;
  Status status = env->LockDataFile(path, &lock);
  if (status != Status::kOk) return RegistryResultFromStatus(status);
  Buffer buffer;
  status = env->ReadFile(path, kMaxHiveBytes, &buffer);
  RegistryHive hive;
  std::string_view bytes;
  if (status == Status::kOk) {
    bytes = std::string_view(buffer.data(), buffer.size());
    hive.Parse(buffer.data(), buffer.size());
    // Rewriting would drop the lines the parser skipped: values someone wrote
    // by hand must not vanish for the sake of one new key.
    if (hive.unparsed_lines() != 0) return kErrorRegistryIoFailed;
  } else if (status != Status::kNotFound) {
    return kErrorRegistryIoFailed;
  }
  std::string text;
  if (!change(bytes, &hive, &text)) return kErrorSuccess;
  // A hive that would read as empty afterwards is not written.
  if (text.size() > kMaxHiveBytes) return kErrorRegistryIoFailed;
  return RegistryResultFromStatus(env->WriteFileAtomic(path, text.data(), text.size()));
}

// The hive's bytes with the header line of a new key added at the end, in
// the file's own encoding; every other byte stays as it was, comments and
// layout included.
std::string WithKeyAppended(std::string_view bytes, const std::u16string& full_path) {
  const bool utf16 = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                     static_cast<unsigned char>(bytes[1]) == 0xFE;
  const size_t bom = utf16 ? 2 : (bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0);
  std::u16string lines;
  if (bytes.size() == bom) {
    lines = u"Windows Registry Editor Version 5.00\r\n";
  } else {
    const char last = utf16 ? bytes[bytes.size() - 2] : bytes.back();
    if (last != '\n' && last != '\r') lines = u"\r\n";
  }
  lines += u"\r\n[";
  lines += full_path;
  lines += u"]\r\n";
  std::string out(bytes);
  if (utf16) {
    for (char16_t c : lines) {
      out.push_back(static_cast<char>(c & 0xFF));
      out.push_back(static_cast<char>(c >> 8));
    }
  } else {
    AppendUtf16AsUtf8(lines, &out);
  }
  return out;
}

class HiveRegistryKey : public RegistryKey {
 public:
  HiveRegistryKey(std::u16string hive, std::u16string path, uint32_t access)
      : hive_(std::move(hive)), path_(std::move(path)), access_(access) {}

  int32_t QueryValue(const std::u16string& name, uint32_t* type, void* data,
                     uint32_t* size) override {
    if (data != nullptr && size == nullptr) return kErrorInvalidParameter;
    const std::shared_ptr<const RegistryHive> hive = ReadHive(hive_);
    const HiveValue* value = hive->FindValue(path_, name);
    if (value == nullptr) return kErrorFileNotFound;
    if (type != nullptr) *type = value->type;
    if (size == nullptr) return kErrorSuccess;
    const auto needed = static_cast<uint32_t>(value->data.size());
    if (data != nullptr && *size < needed) {
      *size = needed;
      return kErrorMoreData;
    }
    if (data != nullptr && needed > 0) std::memcpy(data, value->data.data(), needed);
    *size = needed;
    return kErrorSuccess;
  }

  int32_t SetValue(const std::u16string& name, uint32_t type, const void* data,
                   uint32_t size) override {
    if ((access_ & kSetValueBits) == 0) return kErrorAccessDenied;
    if (HasBadUnit(name) || (data == nullptr && size > 0)) return kErrorInvalidParameter;
    std::string bytes(static_cast<const char*>(data), data == nullptr ? 0 : size);
    return UpdateHive(hive_, [&](std::string_view, RegistryHive* hive, std::string* out) {
      hive->SetValue(path_, name, type, std::move(bytes));
      *out = hive->Render();
      return true;
    });
  }

 private:
  const std::u16string hive_;  // hive file the key was opened in
  const std::u16string path_;  // full key path, root included
  const uint32_t access_;      // rights asked at open
};

}  // namespace

int32_t OpenHiveKey(const std::u16string& hive, const std::u16string& path, uint32_t access,
                    std::unique_ptr<RegistryKey>* key) {
  if (key == nullptr) return kErrorInvalidParameter;
  key->reset();
  bool is_root;
  std::u16string full = FullPath(path, &is_root);
  if (!is_root && !ReadHive(hive)->KeyExists(full)) return kErrorFileNotFound;
  if ((access & kKeyWriteBits) != 0 && !Env::Get()->HiveWritable(hive)) return kErrorAccessDenied;
  key->reset(new HiveRegistryKey(hive, std::move(full), access));
  return kErrorSuccess;
}

int32_t CreateHiveKey(const std::u16string& hive, const std::u16string& path, uint32_t access,
                      std::unique_ptr<RegistryKey>* key, bool* created) {
  if (key == nullptr) return kErrorInvalidParameter;
  key->reset();
  if (created != nullptr) *created = false;
  if (HasBadUnit(path)) return kErrorInvalidParameter;
  bool is_root;
  std::u16string full = FullPath(path, &is_root);
  if (is_root || ReadHive(hive)->KeyExists(full)) {
    if ((access & kKeyWriteBits) != 0 && !Env::Get()->HiveWritable(hive)) return kErrorAccessDenied;
    key->reset(new HiveRegistryKey(hive, std::move(full), access));
    return kErrorSuccess;
  }
  bool made = false;
  const int32_t result =
      UpdateHive(hive, [&](std::string_view bytes, RegistryHive* h, std::string* out) {
        // Another process may have created it since the first look.
        if (h->KeyExists(full)) return false;
        made = true;
        *out = WithKeyAppended(bytes, full);
        // Text after a zero character, or after half a UTF-16 unit, is not
        // read, so a key appended there would not be found: such a hive is
        // written anew from what it holds.
        RegistryHive check;
        check.Parse(out->data(), out->size());
        if (!check.KeyExists(full) || check.unparsed_lines() != 0) {
          h->AddKey(full);
          *out = h->Render();
        }
        return true;
      });
  if (result != kErrorSuccess) return result;
  if (created != nullptr) *created = made;
  key->reset(new HiveRegistryKey(hive, std::move(full), access));
  return kErrorSuccess;
}

}  // namespace popCtrl::platform
