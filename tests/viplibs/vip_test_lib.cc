// A VIP library for the tests, built once per behaviour (VIP_TEST_<NAME>).
//
// Every variant appends what happens to it, one word a line, to "viplib.log"
// in the current directory: "load" and "unload" from the library's own start
// and end, then "init <caller> <try_no>", "info", "uninit" and "release".
// The module sets the current directory to its own folder before loading, so
// the log lands there.
//
// answer:         S_OK throughout; the text tells what Initialize received.
// slow:           as answer, and GetUserInfo takes 100 ms.
// no_export:      exports no ZVipGetClassObject.
// factory_fails:  ZVipGetClassObject returns E_FAIL.
// init_fails:     Initialize returns E_FAIL.
// null_string:    GetUserInfo returns S_OK and no text.
#include <zpopctrl/bstr.h>
#include <zpopctrl/vipcore.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "user_info_base.h"  // tools/zvipcore/

namespace {

// Not std::to_string: its table would be a unique symbol, and a library
// holding one can never be unloaded.
std::string Decimal(int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  return text;
}

void Log(const std::string& line) {
  std::ofstream log("viplib.log", std::ios::app | std::ios::binary);
  log << line << '\n';
}

struct LoadLogger {
  LoadLogger() { Log("load"); }
  ~LoadLogger() { Log("unload"); }
} load_logger;

class TestUserInfo final : public zvip::UserInfoBase {
 public:
  HRESULT ZPC_CALL Initialize(int32_t caller, int32_t try_no) override {
    Log("init " + Decimal(caller) + " " + Decimal(try_no));
    caller_ = caller;
    try_no_ = try_no;
#ifdef VIP_TEST_INIT_FAILS
    return E_FAIL;
#else
    return S_OK;
#endif
  }
  HRESULT ZPC_CALL Uninitialize() override {
    Log("uninit");
    return S_OK;
  }
  HRESULT ZPC_CALL Reserved() override { return E_FAIL; }
  HRESULT ZPC_CALL GetUserInfo(BSTR* info) override {
    Log("info");
#ifdef VIP_TEST_SLOW
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
#endif
#ifdef VIP_TEST_NULL_STRING
    *info = nullptr;
    return S_OK;
#else
    const std::string text = "{\"viplevel\":2,\"caller\":" + Decimal(caller_) +
                             ",\"tryno\":" + Decimal(try_no_) + "}";
    std::u16string wide(text.begin(), text.end());
    *info = SysAllocString(reinterpret_cast<const ZPC_WCHAR*>(wide.c_str()));
    return S_OK;
#endif
  }

 private:
  ~TestUserInfo() override { Log("release"); }  // at the last Release
  int32_t caller_ = 0;
  int32_t try_no_ = 0;
};

}  // namespace

// Exported undecorated on Windows (the build strips the stdcall suffix).
#if defined(_WIN32)
#define VIP_TEST_EXPORT __declspec(dllexport)
#else
#define VIP_TEST_EXPORT __attribute__((visibility("default")))
#endif

#ifdef VIP_TEST_NO_EXPORT
extern "C" VIP_TEST_EXPORT HRESULT ZPC_CALL ZVipGetClassObjectMissing(void) { return E_FAIL; }
#else
extern "C" VIP_TEST_EXPORT HRESULT ZPC_CALL ZVipGetClassObject(const GUID* iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
#ifdef VIP_TEST_FACTORY_FAILS
  (void)iid;
  return E_FAIL;
#else
  if (iid == nullptr || *iid != IID_IZVipUserInfo) return E_NOINTERFACE;
  *out = static_cast<IZVipUserInfo*>(new TestUserInfo);
  return S_OK;
#endif
}
#endif
