// The pop-control object: the one class this module creates.
#ifndef ZPOPCTRL_FRAME_POP_CONTROL_H_
#define ZPOPCTRL_FRAME_POP_CONTROL_H_

#include <mutex>

#include <zpopctrl/popcontrol.h>

#include "engine/pop_decision.h"
#include "frame/com_root.h"

namespace popCtrl {

class ZPopCtrlImplement final : public IPopControl2,
                                public VxComRoot<ZPopCtrlImplement, VxRefCnt> {
 public:
  // The class factory: a new object, asked for *iid. E_OUTOFMEMORY (out
  // untouched) when it cannot be made; the query's failure otherwise.
  static HRESULT Create(const GUID* iid, void** out);

  HRESULT QueryInterface(const GUID* iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  int32_t ReservedA() override { return 1; }
  int32_t ReservedB() override { return 0; }
  int32_t ReservedC() override { return 0; }
  int32_t ReservedD() override { return 2; }

  BOOL CanShow(int32_t category, const char16_t* pop_name) override;
  BOOL SetPopShowed(int32_t category, const char16_t* pop_name) override;
  BOOL SetPopDisappeared(int32_t vc, int32_t category, const char16_t* pop_name) override;
  BOOL CanShowEx(int32_t category, const char16_t* pop_name, int32_t* reasons) override;

 private:
  ZPopCtrlImplement() = default;
  ~ZPopCtrlImplement() = default;
  // Runs call under the object's lock; 0 if anything is thrown.
  template <class Call>
  BOOL Guarded(Call call);

  PopDecision decision_;       // policy, records, events and the blocking category
  std::recursive_mutex lock_;  // held for the whole of every decision and bookkeeping call
};

}  // namespace popCtrl

#endif  // ZPOPCTRL_FRAME_POP_CONTROL_H_
