// The module as a host sees it: loaded from the shipped shared library and
// driven through declarations of this file's own, not the project's headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/class_registry.h"
#include "platform/dynlib.h"
#include "test_support.h"

// Outside the anonymous namespace on purpose: for a type that only this file
// can see, the compiler may assume no implementation exists and turn calls
// through it into pure-virtual traps.
namespace frame_test_host {
// What a host's own declarations would say: the system's calling convention
// and its 16-bit wide character on Windows.
#if defined(_WIN32)
#define HOST_CALL __stdcall
using WideChar = wchar_t;
#else
#define HOST_CALL
using WideChar = char16_t;
#endif
struct Guid {
  uint32_t a;
  uint16_t b, c;
  uint8_t d[8];
};
// QueryInterface takes the identifier by reference on Windows, by address
// elsewhere: the same machine word either way.
struct Unknown {
  virtual int32_t HOST_CALL QueryInterface(const Guid*, void**) = 0;
  virtual uint32_t HOST_CALL AddRef() = 0;
  virtual uint32_t HOST_CALL Release() = 0;
};
struct PopControl2 : Unknown {
  virtual int32_t HOST_CALL ReservedA() = 0;
  virtual int32_t HOST_CALL ReservedB() = 0;
  virtual int32_t HOST_CALL ReservedC() = 0;
  virtual int32_t HOST_CALL CanShow(int32_t, const WideChar*) = 0;
  virtual int32_t HOST_CALL SetPopShowed(int32_t, const WideChar*) = 0;
  virtual int32_t HOST_CALL SetPopDisappeared(int32_t, int32_t, const WideChar*) = 0;
  virtual int32_t HOST_CALL CanShowEx(int32_t, const WideChar*, int32_t*) = 0;
  virtual int32_t HOST_CALL ReservedD() = 0;
};
struct Info {
  Guid clsid;
  const char* name;
  uint32_t reserved;
};
using GetClassObjectFn = int32_t(HOST_CALL*)(const Guid*, const Guid*, void**);
using GetClassCountFn = int32_t(HOST_CALL*)(uint32_t*);
using GetClassInfoFn = int32_t(HOST_CALL*)(Info*, int32_t);
using CanUnloadNowFn = int32_t(HOST_CALL*)();

const Guid kClsid = {0xC6C9E578, 0x57EC, 0x4842, {0xB9, 0xCF, 0x0C, 0x97, 0x67, 0x20, 0x0C, 0x69}};
const Guid kIids[3] = {
    {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}},
    {0xC3508B7F, 0xBC38, 0x4130, {0x8D, 0x95, 0x39, 0x57, 0xEF, 0x6B, 0xCF, 0x3F}},
    {0xADE211A5, 0xBDF2, 0x4A1E, {0xA1, 0x48, 0xA2, 0xD8, 0x71, 0xAA, 0x77, 0x55}}};
const Guid kOther = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
}  // namespace frame_test_host

namespace {

namespace host = frame_test_host;

static_assert(sizeof(host::Info) == (sizeof(void*) == 8 ? 32 : 24),
              "ClassInfo is 32 bytes on x86-64, 24 on 32-bit Windows");

class ModuleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    library_ = popCtrl::platform::LoadSharedLibrary(zpc_test::U(ZPC_MODULE_PATH));
    ASSERT_NE(library_, nullptr);
    get_object_ = reinterpret_cast<host::GetClassObjectFn>(
        popCtrl::platform::FindSymbol(library_, "VxDllGetClassObject"));
    get_count_ = reinterpret_cast<host::GetClassCountFn>(
        popCtrl::platform::FindSymbol(library_, "VxDllGetClassCount"));
    get_info_ = reinterpret_cast<host::GetClassInfoFn>(
        popCtrl::platform::FindSymbol(library_, "VxDllGetClassInfo"));
    can_unload_ = reinterpret_cast<host::CanUnloadNowFn>(
        popCtrl::platform::FindSymbol(library_, "VxDllCanUnloadNow"));
  }
  void SetUp() override {
    ASSERT_TRUE(get_object_ && get_count_ && get_info_ && can_unload_);
    ASSERT_EQ(can_unload_(), 0);
  }

  static popCtrl::platform::LibraryHandle library_;
  static host::GetClassObjectFn get_object_;
  static host::GetClassCountFn get_count_;
  static host::GetClassInfoFn get_info_;
  static host::CanUnloadNowFn can_unload_;
};
popCtrl::platform::LibraryHandle ModuleTest::library_;
host::GetClassObjectFn ModuleTest::get_object_;
host::GetClassCountFn ModuleTest::get_count_;
host::GetClassInfoFn ModuleTest::get_info_;
host::CanUnloadNowFn ModuleTest::can_unload_;

TEST_F(ModuleTest, EachInterfaceGivesOneReferenceAndHoldsTheModule) {
  for (const host::Guid& iid : host::kIids) {
    void* out = nullptr;
    ASSERT_EQ(get_object_(&host::kClsid, &iid, &out), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(can_unload_(), 1);  // S_FALSE while an object lives
    auto* object = static_cast<host::PopControl2*>(out);
    EXPECT_EQ(object->AddRef(), 2u);  // the factory left exactly one reference
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_EQ(object->ReservedA(), 1);
    EXPECT_EQ(object->ReservedB(), 0);
    EXPECT_EQ(object->ReservedC(), 0);
    EXPECT_EQ(object->ReservedD(), 2);
    // All three identifiers answer with the same table.
    for (const host::Guid& other : host::kIids) {
      void* again = nullptr;
      ASSERT_EQ(object->QueryInterface(&other, &again), 0);
      EXPECT_EQ(again, out);
      EXPECT_EQ(object->Release(), 1u);
    }
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(can_unload_(), 0);
  }
}

TEST_F(ModuleTest, UnknownClassLeavesOutPointerUntouched) {
  void* out = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(static_cast<uint32_t>(get_object_(&host::kOther, &host::kIids[0], &out)),
            0x80090011u);
  EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));
}

TEST_F(ModuleTest, UnknownInterfaceNullsOutAndCreatesNothing) {
  void* out = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(static_cast<uint32_t>(get_object_(&host::kClsid, &host::kOther, &out)), 0x80004002u);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(can_unload_(), 0);

  ASSERT_EQ(get_object_(&host::kClsid, &host::kIids[2], &out), 0);
  auto* object = static_cast<host::PopControl2*>(out);
  void* other = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(static_cast<uint32_t>(object->QueryInterface(&host::kOther, &other)), 0x80004002u);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(object->Release(), 0u);  // the failed query took no reference
}

// Field by field: the record's padding bytes are not copied reliably.
bool SameInfo(const host::Info& a, const host::Info& b) {
  return std::memcmp(&a.clsid, &b.clsid, sizeof a.clsid) == 0 && a.name == b.name &&
         a.reserved == b.reserved;
}

TEST_F(ModuleTest, CountAndInfo) {
  uint32_t count = 0;
  EXPECT_EQ(get_count_(&count), 0);
  EXPECT_EQ(count, 1u);

  const host::Info marker = {{0xAAAAAAAA, 0xBBBB, 0xCCCC, {9, 9, 9, 9, 9, 9, 9, 9}}, "marker", 77};
  for (int32_t n : {0, -1, INT32_MIN}) {
    host::Info infos[2] = {marker, marker};
    EXPECT_EQ(get_info_(infos, n), 0);
    EXPECT_TRUE(SameInfo(infos[0], marker)) << n;
  }
  host::Info infos[5] = {marker, marker, marker, marker, marker};
  EXPECT_EQ(get_info_(infos, 5), 0);
  EXPECT_EQ(std::memcmp(&infos[0].clsid, &host::kClsid, sizeof(host::Guid)), 0);
  EXPECT_STREQ(infos[0].name, "ZPopControl");
  EXPECT_EQ(infos[0].reserved, 0u);
  for (int i = 1; i < 5; ++i) EXPECT_TRUE(SameInfo(infos[i], marker)) << i;
  EXPECT_EQ(get_info_(nullptr, 5), 1);
}

TEST_F(ModuleTest, NullPopNameBookkeepingReturnsZero) {
  void* out = nullptr;
  ASSERT_EQ(get_object_(&host::kClsid, &host::kIids[2], &out), 0);
  auto* object = static_cast<host::PopControl2*>(out);
  EXPECT_EQ(object->SetPopShowed(7, nullptr), 0);
  EXPECT_EQ(object->SetPopDisappeared(0, 7, nullptr), 0);
  object->Release();
}

TEST(ClassRegistryTest, FirstRegistrationWins) {
  auto& registry = popCtrl::ClassRegistry::Get();
  const GUID id = {0x01020304, 0x0506, 0x0708, {1, 2, 3, 4, 5, 6, 7, 8}};
  auto factory_a = [](const GUID*, void**) -> HRESULT { return 11; };
  auto factory_b = [](const GUID*, void**) -> HRESULT { return 22; };
  const bool had = registry.AddClass({id, factory_a, "A", 1});
  EXPECT_FALSE(had);
  EXPECT_TRUE(registry.AddClass({id, factory_b, "B", 2}));
  const popCtrl::ClassRegistration* found = registry.FindClass(id);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->name, "A");
  EXPECT_EQ(found->factory(nullptr, nullptr), 11);
  const GUID close_by = {0x01020304, 0x0506, 0x0708, {1, 2, 3, 4, 5, 6, 7, 9}};
  EXPECT_EQ(registry.FindClass(close_by), nullptr);
}

// Reads the names of the defined symbols of an ELF64 file's dynamic symbol
// table, from the section headers.
std::vector<std::string> DefinedDynamicSymbols(const std::string& bytes) {
  auto u16 = [&](size_t o) { uint16_t v; std::memcpy(&v, bytes.data() + o, 2); return v; };
  auto u32 = [&](size_t o) { uint32_t v; std::memcpy(&v, bytes.data() + o, 4); return v; };
  auto u64 = [&](size_t o) { uint64_t v; std::memcpy(&v, bytes.data() + o, 8); return v; };
  std::vector<std::string> names;
  if (bytes.size() < 64 || bytes.compare(0, 4, "\x7f" "ELF") != 0 || bytes[4] != 2) return names;
  const uint64_t shoff = u64(0x28);
  const uint16_t shentsize = u16(0x3A), shnum = u16(0x3C);
  for (uint16_t i = 0; i < shnum; ++i) {
    const size_t sh = shoff + static_cast<size_t>(i) * shentsize;
    if (u32(sh + 4) != 11) continue;  // SHT_DYNSYM
    const uint64_t off = u64(sh + 0x18), size = u64(sh + 0x20), entsize = u64(sh + 0x38);
    const uint32_t link = u32(sh + 0x28);
    const size_t strsh = shoff + static_cast<size_t>(link) * shentsize;
    const uint64_t stroff = u64(strsh + 0x18);
    for (uint64_t s = off; s + entsize <= off + size; s += entsize) {
      const uint32_t name = u32(s);
      const uint8_t info = static_cast<uint8_t>(bytes[s + 4]);
      const uint16_t shndx = u16(s + 6);
      const int bind = info >> 4;
      if (shndx == 0 || name == 0 || bind == 0) continue;  // undefined or local
      names.emplace_back(bytes.c_str() + stroff + name);
    }
  }
  return names;
}

// A 32-bit PE file's export names and the DLLs it imports from, found
// through its section table; empty when the file is not one.
struct PeTables {
  std::vector<std::string> exports;
  std::vector<std::string> imports;
};
PeTables ReadPeTables(const std::string& bytes) {
  PeTables tables;
  auto in = [&](size_t o, size_t n) { return o <= bytes.size() && n <= bytes.size() - o; };
  auto u16 = [&](size_t o) {
    uint16_t v = 0;
    if (in(o, 2)) std::memcpy(&v, bytes.data() + o, 2);
    return v;
  };
  auto u32 = [&](size_t o) {
    uint32_t v = 0;
    if (in(o, 4)) std::memcpy(&v, bytes.data() + o, 4);
    return v;
  };
  if (!in(0, 64) || bytes.compare(0, 2, "MZ") != 0) return tables;
  const size_t pe = u32(0x3C);
  if (!in(pe, 24) || bytes.compare(pe, 4, std::string("PE\0\0", 4)) != 0) return tables;
  const uint16_t sections = u16(pe + 6), optional_size = u16(pe + 20);
  const size_t optional = pe + 24;
  if (u16(optional) != 0x10B) return tables;  // PE32
  const size_t table = optional + optional_size;
  // The file offset of a relative virtual address.
  auto offset = [&](uint32_t rva) -> size_t {
    for (uint16_t i = 0; i < sections; ++i) {
      const size_t s = table + 40u * i;
      const uint32_t va = u32(s + 12), raw_size = u32(s + 16), raw = u32(s + 20);
      if (rva >= va && rva - va < raw_size) return raw + (rva - va);
    }
    return bytes.size();
  };
  auto text = [&](uint32_t rva) {
    const size_t o = offset(rva);
    return in(o, 1) ? std::string(bytes.c_str() + o) : std::string();
  };
  const uint32_t export_rva = u32(optional + 96), import_rva = u32(optional + 104);
  if (export_rva != 0) {
    const size_t dir = offset(export_rva);
    const uint32_t count = u32(dir + 24), names = u32(dir + 32);
    for (uint32_t i = 0; i < count && i < 4096; ++i)
      tables.exports.push_back(text(u32(offset(names) + 4u * i)));
  }
  if (import_rva != 0) {
    for (size_t d = offset(import_rva); in(d, 20) && u32(d + 12) != 0; d += 20)
      tables.imports.push_back(text(u32(d + 12)));
  }
  return tables;
}

TEST(ModuleSymbolsTest, ExportsExactlyTheFourFunctions) {
  const std::string file = zpc_test::ReadBytes(ZPC_MODULE_PATH);
  std::vector<std::string> names =
      file.compare(0, 2, "MZ") == 0 ? ReadPeTables(file).exports : DefinedDynamicSymbols(file);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"VxDllCanUnloadNow", "VxDllGetClassCount",
                                             "VxDllGetClassInfo", "VxDllGetClassObject"}));
}

#if defined(_WIN32)
// The runtime is linked in: a host needs nothing beside the DLL but the
// system's own libraries.
TEST(ModuleSymbolsTest, ImportsOnlySystemLibraries) {
  std::vector<std::string> imports = ReadPeTables(zpc_test::ReadBytes(ZPC_MODULE_PATH)).imports;
  ASSERT_FALSE(imports.empty());
  for (std::string& name : imports) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(name == "kernel32.dll" || name == "advapi32.dll" || name == "msvcrt.dll" ||
                name == "oleaut32.dll" || name == "ole32.dll" || name == "user32.dll" ||
                name == "shell32.dll")
        << name;
  }
}
#endif

}  // namespace
