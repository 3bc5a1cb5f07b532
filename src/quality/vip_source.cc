#include "quality/vip_source.h"

#include <cstring>
#include <memory>

#include "platform/env.h"
#include "platform/module_state.h"
#include "platform/profile.h"
#include "platform/registry.h"

namespace popCtrl {

std::atomic<int32_t> VipCallerId{0};
std::atomic<int32_t> VipTryNo{0};

namespace {

using ZVipGetClassObjectFn = HRESULT(ZPC_CALL*)(const GUID* iid, void** out);

constexpr uint32_t kKeyQueryValue = 0x0001;
constexpr size_t kProgramPathUnits = 260;  // the buffer, terminator included

// The folder of the file at path with its trailing separator; empty when
// the path has no separator.
std::u16string FolderOf(const std::u16string& path) {
  const size_t slash = path.rfind(u'/');
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

}  // namespace

platform::RecursiveLock& VipLock() {
  // Created by the first call (thread-safely); it holds nothing to give back.
  static platform::ModuleState<platform::RecursiveLock> lock;
  return *lock;
}

void CreateVipLock() { VipLock(); }

template <class Client, class Interface>
bool ZVipInterface<Client, Interface>::LoadVipLibrary() {
  if (library_ != nullptr) return true;
  platform::Env* env = platform::Env::Get();
  const std::u16string folder = FolderOf(env->ModulePath());
  // The library may load its own dependencies and data relative to its
  // folder; this stays the current directory afterwards.
  env->SetWorkingDirectory(folder);
  const std::u16string file_name = platform::SharedLibraryFileName(kVipLibraryName);
  library_ = platform::LoadSharedLibrary(folder + file_name);
  // Then the host's own folder, which the Windows search order holds before
  // the system's folders, and last the loader's default search.
  const std::u16string host_folder = FolderOf(env->ExecutablePath());
  if (library_ == nullptr && !host_folder.empty() && host_folder != folder)
    library_ = platform::LoadSharedLibrary(host_folder + file_name);
  if (library_ == nullptr) library_ = platform::LoadSharedLibrary(file_name);
  if (library_ != nullptr) {
    auto get_class_object = reinterpret_cast<ZVipGetClassObjectFn>(
        platform::FindSymbol(library_, "ZVipGetClassObject"));
    if (get_class_object != nullptr) {
      void* object = nullptr;
      const HRESULT hr = get_class_object(VipInterfaceTraits<Interface>::Iid(), &object);
      interface_ = static_cast<Interface*>(object);
      if (Succeeded(hr) && interface_ != nullptr &&
          Succeeded(interface_->Initialize(VipCallerId.load(), VipTryNo.load())))
        return true;
    }
  }
  ReleaseVipLibrary();
  return false;
}

template <class Client, class Interface>
void ZVipInterface<Client, Interface>::ReleaseVipLibrary() {
  if (interface_ != nullptr) {
    interface_->Uninitialize();
    interface_->Release();
    interface_ = nullptr;
  }
  if (library_ != nullptr) {
    platform::FreeSharedLibrary(library_);
    library_ = nullptr;
  }
}

template class ZVipInterface<ZVipUserInfo, IZVipUserInfo>;

bool QueryVipUserInfo(DvJson::Document* document) {
  if (document == nullptr) return false;
  std::lock_guard<platform::RecursiveLock> hold(VipLock());
  bool delivered = false;
  try {
    ZVipUserInfo user_info;
    user_info.LoadVipLibrary();  // the interface pointer tells the outcome
    if (IZVipUserInfo* vip = user_info.vip_interface()) {
      BSTR text = nullptr;
      vip->GetUserInfo(&text);
      if (text != nullptr) {
        // Freed on every path: the text is ours once handed over.
        std::unique_ptr<ZPC_WCHAR, void (*)(BSTR)> owned(text, [](BSTR t) { SysFreeString(t); });
        delivered = true;
        document->Parse(reinterpret_cast<const char16_t*>(text));
      }
    }
    user_info.ReleaseVipLibrary();
  } catch (...) {
    // Out of memory in the parser, or an exception thrown by the library:
    // nothing of it reaches the host. The destructors have released
    // everything by now.
    document->Clear();
  }
  return delivered;
}

int32_t ReadTryNo() {
  int32_t try_no = 0;
  const std::u16string program = ReadProgramPath();
  if (!program.empty())
    try_no = platform::ReadProfileInt(u"common", u"TryNo", 0, program + u"ressrc/chs/uplive.svr");
  if (try_no != 0) return try_no;

  std::unique_ptr<platform::RegistryKey> key;
  if (platform::OpenRegistryKey(u"SOFTWARE\\Tarvel\\HalvorCommon\\Update",
                                platform::kKeyRead | platform::kKeyWow64_32Key,
                                &key) != platform::kErrorSuccess)
    return 0;
  // Whatever the value's type, its first bytes make the number; a value
  // shorter than 4 bytes leaves the rest 0, a longer one is refused.
  uint8_t bytes[4] = {};
  uint32_t size = sizeof bytes;
  if (key->QueryValue(u"TryNo", nullptr, bytes, &size) != platform::kErrorSuccess) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) |
                              static_cast<uint32_t>(bytes[1]) << 8 |
                              static_cast<uint32_t>(bytes[2]) << 16 |
                              static_cast<uint32_t>(bytes[3]) << 24);
}

std::u16string ReadProgramPath() {
  std::unique_ptr<platform::RegistryKey> key;
  if (platform::OpenRegistryKey(u"SOFTWARE\\Tarvel\\HalvorCommon",
                                kKeyQueryValue | platform::kKeySetValue |
                                    platform::kKeyCreateSubKey | platform::kKeyWow64_32Key,
                                &key) != platform::kErrorSuccess)
    return std::u16string();
  char16_t buffer[kProgramPathUnits];
  uint32_t size = sizeof buffer;
  uint32_t type = platform::kRegNone;
  if (key->QueryValue(u"ProgramPath", &type, buffer, &size) != platform::kErrorSuccess)
    return std::u16string();
  if (type != platform::kRegSz && type != platform::kRegExpandSz) return std::u16string();
  if (size < sizeof(char16_t) || size % sizeof(char16_t) != 0 || size > sizeof buffer)
    return std::u16string();
  if (buffer[size / sizeof(char16_t) - 1] != 0) return std::u16string();
  std::u16string path(buffer);  // up to the first terminator
  if (path.empty()) return path;
  if (path.back() != u'/' && path.back() != u'\\') path += u'/';
  return path;
}

}  // namespace popCtrl
