/*
 * Gathers the figures of each can-show rule from the policy, the day records and the clock, and
 * returns them as verdicts that judge themselves through passed(). The functions keep no state, so
 * a decision and an explanation can share them.
 */
#include "engine/pop_rules.h"

#include "quality/user_quality.h"
#include "store/show_records.h"
#include "support/ztime.h"

namespace popCtrl {

SwitchVerdict EvaluateSwitches(const PopPolicy& policy, int32_t category,
                               const char16_t* pop_name) {
  SwitchVerdict v;
  v.category = policy.GetCategorySwitch(category);
  v.has_pop = pop_name != nullptr;
  // Without a name the pop switch keeps its initial 1 and is not consulted.
  if (v.has_pop) v.pop = policy.GetPopSwitch(pop_name);
  v.all = policy.GetAllPopsSwitch();
  return v;
}

ShowTimesVerdict EvaluateShowTimes(const PopPolicy& policy, const ZIniEncrypt& records,
                                   int32_t category, const char16_t* pop_name) {
  ShowTimesVerdict v;
  // Both sides are cast to unsigned, so a limit of -1 becomes 4294967295 and a count of 500 stays
  // below it.
  v.category = {static_cast<uint32_t>(GetCategoryShowCount(records, category)),
                static_cast<uint32_t>(policy.GetCategoryLimit(category))};
  v.has_pop = pop_name != nullptr;
  if (v.has_pop) {
    v.pop = {static_cast<uint32_t>(GetPopShowCount(records, pop_name)),
             static_cast<uint32_t>(policy.GetPopLimit(pop_name))};
  }
  v.all = {static_cast<uint32_t>(GetAllPopsShowCount(records)),
           static_cast<uint32_t>(policy.GetAllPopsLimit())};
  return v;
}

IntervalVerdict EvaluateIntervals(const PopPolicy& policy, const ZIniEncrypt& records,
                                  int32_t category, const char16_t* pop_name) {
  IntervalVerdict v;
  v.category = {static_cast<uint32_t>(policy.GetCategoryInterval(category)),
                static_cast<uint32_t>(GetCategoryLastTime(records, category)), NowLow32()};
  if (pop_name == nullptr) {
    // Built to pass: with last at 0, the clock read below needs to be only 60 seconds past 1970 to
    // reach the minimum of 1 minute.
    v.pop = {1, 0, 0};
  } else {
    v.pop = {static_cast<uint32_t>(policy.GetPopInterval(pop_name)),
             static_cast<uint32_t>(GetPopLastTime(records, pop_name)), 0};
  }
  // The clock is read again for the second comparison.
  v.pop.now = NowLow32();
  return v;
}

bool GateAsksDependents(int32_t check_hq, int32_t user_quality) {
  // The class matters only when check_hq is non-zero, so callers may pass any value for it
  // otherwise.
  return check_hq == 0 || user_quality != kUserNormal;
}

const char16_t* DependentVerdict::reason() const {
  // The event is tested first, so it is the reason given when the interval refuses too.
  if (event_set) return u"Event Is Set";
  if (!interval.passed()) return u"Show Interval error!";
  return u"";
}

// The caller supplies the event state, which keeps this rule free of the event manager.
DependentVerdict EvaluateDependent(const PopPolicy& policy, const ZIniEncrypt& records,
                                   int32_t dependent, bool event_set) {
  DependentVerdict v;
  v.category = dependent;
  v.event_set = event_set;
  v.interval = {static_cast<uint32_t>(policy.GetCategoryInterval(dependent)),
                static_cast<uint32_t>(GetCategoryLastTime(records, dependent)), NowLow32()};
  return v;
}

}  // namespace popCtrl
