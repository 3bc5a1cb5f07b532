// The pop-control object: the one class this module creates, and the
// frame's meeting point. The four exports (exports.cc) reach it through the
// class registry (class_registry.h); start-up and unload are module.h's.
//
// Each object answers IPopControl and IPopControl2 over its own PopDecision
// and serialises its calls with one lock, so a host may share an object
// between threads. No exception leaves the object: a call that throws
// answers 0 (FALSE).
#ifndef ZPOPCTRL_FRAME_POP_CONTROL_H_
#define ZPOPCTRL_FRAME_POP_CONTROL_H_

#include <mutex>

#include <zpopctrl/popcontrol.h>

#include "engine/pop_decision.h"
#include "frame/com_root.h"
#include "platform/lock.h"

namespace popCtrl {

class ZPopCtrlImplement final : public IPopControl2, public VxComRoot<ZPopCtrlImplement, VxRefCnt> {
 public:
  // The class factory: a new object, asked for *iid. E_OUTOFMEMORY (out
  // untouched) when it cannot be made; the query's failure otherwise.
  static HRESULT Create(const GUID* iid, void** out);

  HRESULT ZPC_CALL QueryInterface(ZPC_REFIID iid, void** out) override;
  ZPC_ULONG ZPC_CALL AddRef() override;
  ZPC_ULONG ZPC_CALL Release() override;

  int32_t ZPC_CALL ReservedA() override { return 1; }
  int32_t ZPC_CALL ReservedB() override { return 0; }
  int32_t ZPC_CALL ReservedC() override { return 0; }
  int32_t ZPC_CALL ReservedD() override { return 2; }

  BOOL ZPC_CALL CanShow(int32_t category, const ZPC_WCHAR* pop_name) override;
  BOOL ZPC_CALL SetPopShowed(int32_t category, const ZPC_WCHAR* pop_name) override;
  BOOL ZPC_CALL SetPopDisappeared(int32_t vc, int32_t category, const ZPC_WCHAR* pop_name) override;
  BOOL ZPC_CALL CanShowEx(int32_t category, const ZPC_WCHAR* pop_name, int32_t* reasons) override;

 private:
  ZPopCtrlImplement() = default;
  ~ZPopCtrlImplement() = default;
  // Runs call under the object's lock; 0 if anything is thrown.
  template <class Call>
  BOOL Guarded(Call call);

  PopDecision decision_;          // policy, records, events and the blocking category
  platform::RecursiveLock lock_;  // held for the whole of every decision and bookkeeping call
};

}  // namespace popCtrl

#endif  // ZPOPCTRL_FRAME_POP_CONTROL_H_
