// The pop decisions and the show/disappear bookkeeping of one pop-control
// object, over its policy, its two record models and its event manager.
//
// Not thread-safe: the owning object holds its lock around every call.
#ifndef ZPOPCTRL_ENGINE_POP_DECISION_H_
#define ZPOPCTRL_ENGINE_POP_DECISION_H_

#include <zpopctrl/types.h>

#include <cstdint>
#include <string>

#include "engine/pop_policy.h"
#include "store/ini_encrypt.h"
#include "store/pop_event_manager.h"

namespace popCtrl {

// Reason bits that CanShowEx adds to the caller's word.
constexpr int32_t kReasonEventSet = 1;
constexpr int32_t kReasonSwitchOff = 2;
constexpr int32_t kReasonShowTimes = 4;
constexpr int32_t kReasonDependent = 8;

class PopDecision {
 public:
  // Non-zero when the pop may be shown: no live announcement of the category,
  // switched on, under its daily limits, far enough from its last showing,
  // and passed by the quality gate. Stops at the first refusal, which is
  // logged and counted in today's records. pop_name may be null; a name the
  // record file cannot hold is refused without touching any file.
  BOOL CanShow(int32_t category, const char16_t* pop_name);
  // As CanShow without the interval filter, running every filter and adding
  // the bits of those that refused to *reasons.
  BOOL CanShowEx(int32_t category, const char16_t* pop_name, int32_t* reasons);
  // Announces the pop and counts the show. pop_name must not be null.
  BOOL SetPopShowed(int32_t category, const char16_t* pop_name);
  // Withdraws a pop this object announced and stamps its last time; vc also
  // counts it in "vc". pop_name must not be null.
  BOOL SetPopDisappeared(int32_t vc, int32_t category, const char16_t* pop_name);

 private:
  // Refuses a name the records cannot hold; logs the refusal.
  bool RefuseUnstorable(int32_t category, const char16_t* pop_name);
  void Prepare(int32_t category);
  bool PassesEventFilter(int32_t category, const char16_t* pop_name);
  bool PassesSwitchFilter(int32_t category, const char16_t* pop_name);
  bool PassesShowTimesFilter(int32_t category, const char16_t* pop_name);
  bool PassesIntervalFilter(int32_t category, const char16_t* pop_name);
  bool PassesQualityGate(int32_t category, const char16_t* pop_name);
  bool CheckDependentCategories(int32_t category, const char16_t* pop_name);
  BOOL Finish(BOOL result, int32_t category, const char16_t* pop_name);

  // Members in the order the object builds them; destroyed in reverse.
  PopEventManager events_;      // this object's announcements
  PopPolicy policy_;            // reloaded at every decision
  ZIniEncrypt filter_records_;  // today's records, read by the filters
  ZIniEncrypt update_records_;  // today's records, written by bookkeeping and refusals
  int32_t blocking_category_ = 0;  // the category that blocked the last decision
};

}  // namespace popCtrl

#endif  // ZPOPCTRL_ENGINE_POP_DECISION_H_
