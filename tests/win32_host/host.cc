// A Windows host as a third party would write it: <windows.h> first, then
// the public header; the module loaded with LoadLibraryW from the host's
// own folder and reached through GetProcAddress and the vtable.
//
// host.exe CATEGORY NAME: asks, shows, asks again, withdraws. Prints one
// word a step and exits 0 when every answer was the expected one.
#include <windows.h>

#include <zpopctrl/popcontrol.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int Fail(const char* what) {
  std::printf("failed: %s (%lu)\n", what, static_cast<unsigned long>(GetLastError()));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Fail("usage: host.exe CATEGORY NAME");
  const int32_t category = std::atoi(argv[1]);
  wchar_t name[256];
  if (MultiByteToWideChar(CP_UTF8, 0, argv[2], -1, name, 256) == 0) return Fail("name");

  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return Fail("GetModuleFileNameW");
  std::wstring module(path, n);
  module = module.substr(0, module.find_last_of(L'\\') + 1) + L"zpopctrl.dll";
  HMODULE library = LoadLibraryW(module.c_str());
  if (library == nullptr) return Fail("LoadLibraryW");
  auto get_class_object = reinterpret_cast<decltype(&VxDllGetClassObject)>(
      reinterpret_cast<void*>(GetProcAddress(library, "VxDllGetClassObject")));
  if (get_class_object == nullptr) return Fail("GetProcAddress");

  void* out = nullptr;
  if (get_class_object(&CLSID_ZPopControl, &IID_IPopControl2, &out) != S_OK || out == nullptr)
    return Fail("VxDllGetClassObject");
  IPopControl2* pop = static_cast<IPopControl2*>(out);
  IUnknown* unknown = nullptr;
  if (pop->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)) != S_OK ||
      unknown == nullptr)
    return Fail("QueryInterface");
  unknown->Release();

  int result = 0;
  auto expect = [&](const char* step, BOOL got, BOOL want) {
    std::printf("%s %d\n", step, static_cast<int>(got));
    if ((got != 0) != (want != 0)) result = 1;
  };
  expect("can-show", pop->CanShow(category, name), TRUE);
  expect("shown", pop->SetPopShowed(category, name), TRUE);
  int32_t reasons = 0;
  expect("can-show-ex", pop->CanShowEx(category, name, &reasons), FALSE);
  std::printf("reasons %d\n", static_cast<int>(reasons));
  if ((reasons & 1) == 0) result = 1;  // on screen
  expect("gone", pop->SetPopDisappeared(0, category, name), TRUE);
  expect("reserved-d", pop->ReservedD() == 2, TRUE);
  if (pop->Release() != 0) result = 1;
  FreeLibrary(library);
  return result;
}
