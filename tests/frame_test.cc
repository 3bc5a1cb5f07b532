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
#include "module_tables.h"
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
// Four, two, two and eight bytes make 16 with no padding, so the tests below may compare two
// identifiers with memcmp.
struct Guid {
  uint32_t a;
  uint16_t b, c;
  uint8_t d[8];
};
// QueryInterface takes the identifier by reference on Windows, by address
// elsewhere: the same machine word either way.
struct Unknown {
  // Calls go by position in the virtual table, so these three must stay first and in this order. A
  // virtual destructor would add entries and shift the ones that derived types declare.
  virtual int32_t HOST_CALL QueryInterface(const Guid*, void**) = 0;
  virtual uint32_t HOST_CALL AddRef() = 0;
  virtual uint32_t HOST_CALL Release() = 0;
};
// With the three inherited entries at 0 to 2, CanShow is entry 6 and ReservedD entry 10. The
// Reserved functions keep the others in place: removing ReservedA would turn a call to CanShow
// into a call to entry 5.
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
// The first is the standard IUnknown identifier. Tests that need just one object ask for the last.
const Guid kIids[3] = {
    {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}},
    {0xC3508B7F, 0xBC38, 0x4130, {0x8D, 0x95, 0x39, 0x57, 0xEF, 0x6B, 0xCF, 0x3F}},
    {0xADE211A5, 0xBDF2, 0x4A1E, {0xA1, 0x48, 0xA2, 0xD8, 0x71, 0xAA, 0x77, 0x55}}};
// Serves both as a class and as an interface that the module does not know.
const Guid kOther = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
}  // namespace frame_test_host

namespace {

namespace host = frame_test_host;

// With 8-byte pointers: 16 for the identifier, 8 for the name, 4 for reserved and 4 of tail
// padding. With 4-byte pointers: 16 + 4 + 4. The size is also the stride of the array given to
// VxDllGetClassInfo, so a mismatch would misplace each entry after the first.
static_assert(sizeof(host::Info) == (sizeof(void*) == 8 ? 32 : 24),
              "ClassInfo is 32 bytes on x86-64, 24 on 32-bit Windows");

// The library is loaded once for the suite, so the handle and the four entry points are static and
// the tests share one module with one count of live objects.
class ModuleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    library_ = popCtrl::platform::LoadSharedLibrary(zpc_test::U(ZPC_MODULE_PATH));
    // A failed assertion leaves only this function; the entry points then stay null, which SetUp
    // checks before a test calls through them.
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
    // An object left over from an earlier test would show here, so a test must release what it
    // creates.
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
    // Valid even for the object asked for as IUnknown, because the module answers each of these
    // identifiers with the full table.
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
      // A successful query takes a reference, 1 to 2. As the pointer is the same, the Release
      // below gives it back through object and the next round starts from 1 again.
      ASSERT_EQ(object->QueryInterface(&other, &again), 0);
      EXPECT_EQ(again, out);
      EXPECT_EQ(object->Release(), 1u);
    }
    // The last reference: object must not be used after this.
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(can_unload_(), 0);
  }
}

TEST_F(ModuleTest, UnknownClassLeavesOutPointerUntouched) {
  // A non-null value that is never dereferenced: it tells an output left alone from one set to
  // null.
  void* out = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(static_cast<uint32_t>(get_object_(&host::kOther, &host::kIids[0], &out)),
            0x80090011u);
  EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));
}

TEST_F(ModuleTest, UnknownInterfaceNullsOutAndCreatesNothing) {
  void* out = reinterpret_cast<void*>(0x1234);
  // The code is negative as a signed result, hence the cast before comparing it with the unsigned
  // literal. Unlike an unknown class, an unknown interface clears the output.
  EXPECT_EQ(static_cast<uint32_t>(get_object_(&host::kClsid, &host::kOther, &out)), 0x80004002u);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(can_unload_(), 0);

  // The same refusal again, now from QueryInterface on a live object.
  ASSERT_EQ(get_object_(&host::kClsid, &host::kIids[2], &out), 0);
  auto* object = static_cast<host::PopControl2*>(out);
  void* other = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(static_cast<uint32_t>(object->QueryInterface(&host::kOther, &other)), 0x80004002u);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(object->Release(), 0u);  // the failed query took no reference
}

// Field by field: the record's padding bytes are not copied reliably.
bool SameInfo(const host::Info& a, const host::Info& b) {
  // The name is compared as a pointer, not as text: an untouched entry still holds the very
  // pointer copied from the marker.
  return std::memcmp(&a.clsid, &b.clsid, sizeof a.clsid) == 0 && a.name == b.name &&
         a.reserved == b.reserved;
}

TEST_F(ModuleTest, CountAndInfo) {
  uint32_t count = 0;
  EXPECT_EQ(get_count_(&count), 0);
  EXPECT_EQ(count, 1u);

  // Each field differs from what the module writes, so any write to an entry shows; reserved, for
  // one, is 77 here and 0 in a filled entry.
  const host::Info marker = {{0xAAAAAAAA, 0xBBBB, 0xCCCC, {9, 9, 9, 9, 9, 9, 9, 9}}, "marker", 77};
  // A capacity of zero or less succeeds and writes nothing, down to the lowest value, which has no
  // positive counterpart.
  for (int32_t n : {0, -1, INT32_MIN}) {
    host::Info infos[2] = {marker, marker};
    EXPECT_EQ(get_info_(infos, n), 0);
    EXPECT_TRUE(SameInfo(infos[0], marker)) << n;
  }
  host::Info infos[5] = {marker, marker, marker, marker, marker};
  // Room for five but only one class: entry 0 is filled, and 1 to 4 must keep the marker.
  EXPECT_EQ(get_info_(infos, 5), 0);
  EXPECT_EQ(std::memcmp(&infos[0].clsid, &host::kClsid, sizeof(host::Guid)), 0);
  EXPECT_STREQ(infos[0].name, "ZPopControl");
  EXPECT_EQ(infos[0].reserved, 0u);
  for (int i = 1; i < 5; ++i) EXPECT_TRUE(SameInfo(infos[i], marker)) << i;
  // A null array is answered with 1, not with a negative error code, even though the capacity is
  // positive.
  EXPECT_EQ(get_info_(nullptr, 5), 1);
}

TEST_F(ModuleTest, NullPopNameBookkeepingReturnsZero) {
  void* out = nullptr;
  ASSERT_EQ(get_object_(&host::kClsid, &host::kIids[2], &out), 0);
  auto* object = static_cast<host::PopControl2*>(out);
  EXPECT_EQ(object->SetPopShowed(7, nullptr), 0);
  EXPECT_EQ(object->SetPopDisappeared(0, 7, nullptr), 0);
  // Drops the only reference, so that the next SetUp finds no live object.
  object->Release();
}

TEST(ClassRegistryTest, FirstRegistrationWins) {
  auto& registry = popCtrl::ClassRegistry::Get();
  const GUID id = {0x01020304, 0x0506, 0x0708, {1, 2, 3, 4, 5, 6, 7, 8}};
  // Neither factory touches its arguments, so it can be called with nulls; the results 11 and 22
  // tell which one the registry kept.
  auto factory_a = [](const GUID*, void**) -> HRESULT { return 11; };
  auto factory_b = [](const GUID*, void**) -> HRESULT { return 22; };
  // AddClass returns whether the identifier was already registered: false here, true for the
  // second call, whose name and factory are then ignored.
  const bool had = registry.AddClass({id, factory_a, "A", 1});
  EXPECT_FALSE(had);
  EXPECT_TRUE(registry.AddClass({id, factory_b, "B", 2}));
  const popCtrl::ClassRegistration* found = registry.FindClass(id);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->name, "A");
  EXPECT_EQ(found->factory(nullptr, nullptr), 11);
  // Differs from id in the last byte alone, 9 for 8, so a lookup that compared less than the whole
  // identifier would find "A".
  const GUID close_by = {0x01020304, 0x0506, 0x0708, {1, 2, 3, 4, 5, 6, 7, 9}};
  EXPECT_EQ(registry.FindClass(close_by), nullptr);
}

TEST(ModuleSymbolsTest, ExportsExactlyTheFourFunctions) {
  const std::string file = zpc_test::ReadBytes(ZPC_MODULE_PATH);
  // A PE file begins with "MZ"; other files are read for their dynamic symbols. Either way the
  // names come from the file's bytes, not from the loader.
  std::vector<std::string> names = file.compare(0, 2, "MZ") == 0
                                       ? zpc_test::ReadPeTables(file).exports
                                       : zpc_test::DefinedDynamicSymbols(file);
  // Sorted so that the order in the file's table does not matter. Comparing whole lists also
  // catches an extra export, which looking up the four names would miss.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"VxDllCanUnloadNow", "VxDllGetClassCount",
                                             "VxDllGetClassInfo", "VxDllGetClassObject"}));
}

}  // namespace
