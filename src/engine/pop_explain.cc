/*
 * Replays a can-show decision as a dry run and keeps the figures of each rule. ExplainCanShow
 * loads policy, records and events into local objects, evaluates the rules without stopping at a
 * refusal, and leaves the verdict to the two allowed methods, which combine the stored findings.
 */
#include "engine/pop_explain.h"

#include "diag/decision_log.h"
#include "quality/user_quality.h"
#include "store/data_paths.h"
#include "store/show_records.h"
#include "support/ztime.h"

namespace popCtrl {

bool Explanation::allowed() const { return allowed_without_interval() && intervals.passed(); }

bool Explanation::allowed_without_interval() const {
  // Dependents are collected whether or not the gate asks them, so their refusals count only when
  // asks_dependents is set.
  if (!storable || event.set() || !switches.passed() || !show_times.passed()) return false;
  if (!asks_dependents) return true;
  for (const DependentFinding& d : dependents)
    if (!d.verdict.passed()) return false;
  return true;
}

namespace {

FileReading Reading(const std::u16string& path, const ZIniWrapEx& model) {
  return FileReading{path, model.last_load(), model.stop_line()};
}

}  // namespace

// Even an unstorable name has its rules evaluated; storable alone then makes the answer a refusal.
Explanation ExplainCanShow(int32_t category, const char16_t* pop_name) {
  // The detector logs its rules; a dry run leaves no line.
  ScopedLogSilence silence;
  Explanation e;
  e.category = category;
  e.has_pop = pop_name != nullptr;
  if (e.has_pop) e.pop_name = pop_name;
  e.storable = pop_name == nullptr || IsStorablePopName(pop_name);
  e.now = NowLow32();

  PopPolicy policy;
  policy.Reload();
  ZIniEncrypt records;
  ReadTodayRecord(records);
  PopEventManager events;
  // Each reading copies the state of its model's last load, so it must be taken after the loading
  // above.
  e.category_policy = Reading(GetPolicyPath(), policy.category_policy());
  e.pop_policy = Reading(GetSwitchPolicyPath(), policy.pop_policy());
  e.records = Reading(records.file_path(), records);

  e.event = events.InspectEvent(category);
  e.switches = EvaluateSwitches(policy, category, pop_name);
  e.show_times = EvaluateShowTimes(policy, records, category, pop_name);
  e.intervals = EvaluateIntervals(policy, records, category, pop_name);
  e.check_hq = policy.GetCheckHq();
  // When not asked, the class stays -1. The gate result does not depend on it, because a check_hq
  // of 0 already asks the dependents.
  if (e.check_hq != 0) e.user_quality = DetectUserQuality();
  e.asks_dependents = GateAsksDependents(e.check_hq, e.user_quality);
  for (const int32_t dependent : policy.GetDependentCategories(category)) {
    DependentFinding d;
    d.event = events.InspectEvent(dependent);
    d.verdict = EvaluateDependent(policy, records, dependent, d.event.set());
    e.dependents.push_back(d);
  }
  return e;
}

}  // namespace popCtrl
