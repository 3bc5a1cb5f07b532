// A host built outside the project: it links the installed libzpopctrl.so and
// uses the installed headers only. It walks one pop through ask, show, ask
// again and gone, and exits non-zero on the first answer it did not expect.
#include <zpopctrl/popcontrol.h>

#include <cstdio>

namespace {

int g_failures = 0;

// Prints the step and its answer; counts an unexpected answer.
void Expect(const char* step, long got, long want) {
  const bool ok = got == want;
  std::printf("%-40s -> %ld (%s)\n", step, got, ok ? "as expected" : "UNEXPECTED");
  if (!ok) {
    std::printf("  expected %ld\n", want);
    ++g_failures;
  }
}

}  // namespace

int main() {
  void* out = nullptr;
  const HRESULT hr = VxDllGetClassObject(&CLSID_ZPopControl, &IID_IPopControl2, &out);
  Expect("VxDllGetClassObject(IPopControl2)", hr, S_OK);
  if (hr != S_OK || out == nullptr) {
    std::printf("no object, giving up\n");
    return 1;
  }
  auto* pop = static_cast<IPopControl2*>(out);

  Expect("CanShow(7, \"Welcome\")", pop->CanShow(7, u"Welcome"), 1);
  Expect("SetPopShowed(7, \"Welcome\")", pop->SetPopShowed(7, u"Welcome"), 1);
  // Our own announcement of category 7 is live now.
  Expect("CanShow(7, \"Welcome\") while shown", pop->CanShow(7, u"Welcome"), 0);
  Expect("SetPopDisappeared(0, 7, \"Welcome\")", pop->SetPopDisappeared(0, 7, u"Welcome"), 1);

  // The last reference: the object goes and the module may be unloaded.
  Expect("Release()", static_cast<long>(pop->Release()), 0);
  Expect("VxDllCanUnloadNow()", VxDllCanUnloadNow(), S_OK);

  if (g_failures != 0) {
    std::printf("consumer: %d unexpected answer(s)\n", g_failures);
    return 1;
  }
  std::printf("consumer: all answers as expected\n");
  return 0;
}
