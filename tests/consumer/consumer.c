/* A host written in C: it includes the public header as a C compiler reads
 * it, links the module, and calls the object through lpVtbl with the call
 * helpers. Every slot of the table is called once, so a slot out of place
 * shows as a wrong answer; it walks one pop through ask, show, ask again and
 * gone, and exits non-zero on the first answer it did not expect. */
#include <zpopctrl/popcontrol.h>

#include <stdio.h>
#include <string.h>

static int g_failures = 0;

/* Prints the step and its answer; counts an unexpected answer. */
static void Expect(const char* step, long got, long want) {
  const int ok = got == want;
  printf("%-44s -> %ld (%s)\n", step, got, ok ? "as expected" : "UNEXPECTED");
  if (!ok) {
    printf("  expected %ld\n", want);
    ++g_failures;
  }
}

int main(void) {
  /* A GUID no interface has. */
  static const GUID kOther = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  uint32_t count = 0;
  ClassInfo info;
  void* out = NULL;
  IPopControl2* pop;
  IPopControl* first;
  int32_t reasons;
  HRESULT hr;

  Expect("VxDllGetClassCount()", VxDllGetClassCount(&count), S_OK);
  Expect("  classes", (long)count, 1);
  memset(&info, 0, sizeof info);
  Expect("VxDllGetClassInfo(1)", VxDllGetClassInfo(&info, 1), S_OK);
  Expect("  its class is CLSID_ZPopControl",
         memcmp(&info.clsid, &CLSID_ZPopControl, sizeof(GUID)) == 0, 1);
  Expect("  named ZPopControl", info.name != NULL && strcmp(info.name, "ZPopControl") == 0, 1);

  hr = VxDllGetClassObject(&CLSID_ZPopControl, &IID_IPopControl2, &out);
  Expect("VxDllGetClassObject(IPopControl2)", hr, S_OK);
  if (hr != S_OK || out == NULL) {
    printf("no object, giving up\n");
    return 1;
  }
  pop = (IPopControl2*)out;

  Expect("ReservedA()", IPopControl2_ReservedA(pop), 1);
  Expect("ReservedB()", IPopControl2_ReservedB(pop), 0);
  Expect("ReservedC()", IPopControl2_ReservedC(pop), 0);
  Expect("ReservedD()", IPopControl2_ReservedD(pop), 2);
  Expect("AddRef()", (long)IPopControl2_AddRef(pop), 2);
  Expect("Release()", (long)IPopControl2_Release(pop), 1);

  /* The same object answers for IPopControl, through the first part of the
   * table. */
  out = NULL;
  Expect("QueryInterface(IPopControl)",
         IPopControl2_QueryInterface(pop, ZpcIid(&IID_IPopControl), &out), S_OK);
  first = (IPopControl*)out;
  Expect("  the same object", out == (void*)pop, 1);
  Expect("  CanShow(7, \"Welcome\") through it",
         first != NULL ? IPopControl_CanShow(first, 7, ZPC_TEXT("Welcome")) : -1, 1);
  Expect("  its Release()", first != NULL ? (long)IPopControl_Release(first) : -1, 1);
  out = pop;
  Expect("QueryInterface(another interface)",
         IPopControl2_QueryInterface(pop, ZpcIid(&kOther), &out), E_NOINTERFACE);
  Expect("  leaves null", out == NULL, 1);

  Expect("SetPopShowed(7, \"Welcome\")", IPopControl2_SetPopShowed(pop, 7, ZPC_TEXT("Welcome")),
         1);
  Expect("SetPopShowed(7, NULL)", IPopControl2_SetPopShowed(pop, 7, NULL), 0);
  /* Our own announcement of category 7 is live now. */
  Expect("CanShow(7, \"Welcome\") while shown", IPopControl2_CanShow(pop, 7, ZPC_TEXT("Welcome")),
         0);
  reasons = 0;
  Expect("CanShowEx(7, \"Welcome\") while shown",
         IPopControl2_CanShowEx(pop, 7, ZPC_TEXT("Welcome"), &reasons), 0);
  Expect("  reasons, from 0: on screen", reasons, 1);
  reasons = 1;
  IPopControl2_CanShowEx(pop, 7, ZPC_TEXT("Welcome"), &reasons);
  Expect("  reasons, from 1: the bit is added", reasons, 2);
  Expect("SetPopDisappeared(0, 7, \"Welcome\")",
         IPopControl2_SetPopDisappeared(pop, 0, 7, ZPC_TEXT("Welcome")), 1);

  /* The last reference: the object goes and the module may be unloaded. */
  Expect("Release()", (long)IPopControl2_Release(pop), 0);
  Expect("VxDllCanUnloadNow()", VxDllCanUnloadNow(), S_OK);

  if (g_failures != 0) {
    printf("consumer: %d unexpected answer(s)\n", g_failures);
    return 1;
  }
  printf("consumer: all answers as expected\n");
  return 0;
}
