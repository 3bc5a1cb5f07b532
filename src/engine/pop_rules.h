// The rules of the can-show chain, each as an evaluation of what a decision
// has loaded (the policy, today's filter records, the clock) that returns
// its figures and its verdict and has no effect of its own.
//
// The decision (pop_decision.h) runs them in the chain's order, logs and
// counts from their verdicts; the explanation (pop_explain.h) runs every one
// of them without writing anything. So what popctl explain shows is what
// CanShow decides: there is one copy of each rule.
#ifndef ZPOPCTRL_ENGINE_POP_RULES_H_
#define ZPOPCTRL_ENGINE_POP_RULES_H_

#include <cstdint>
#include <string>

#include "engine/pop_policy.h"
#include "store/ini_encrypt.h"

namespace popCtrl {

// A count against its daily limit: passes while count < limit (unsigned).
struct LimitFigures {
  uint32_t count = 0;  // shows today
  uint32_t limit = 0;  // most shows a day
  bool passed() const { return count < limit; }
};

// A last time against a minimum interval in whole minutes (unsigned): passes
// when now is after last by at least minimum minutes.
struct IntervalFigures {
  uint32_t minimum = 0;  // minutes
  uint32_t last = 0;     // recorded time, seconds since 1970 (low 32 bits)
  uint32_t now = 0;      // the time compared with, same unit
  bool passed() const { return now > last && (now - last) / 60 >= minimum; }
  // Whole minutes since last; 0 when now is not after it.
  uint32_t minutes() const { return now > last ? (now - last) / 60 : 0; }
};

// The switch filter: the category's, the pop's and the all-pops "s".
struct SwitchVerdict {
  int32_t category = 1;  // "s" of the category
  bool has_pop = false;  // a pop name was given (else pop is not consulted)
  int32_t pop = 1;       // "s" of the pop
  int32_t all = 1;       // "s" of "com"
  bool passed() const { return category != 0 && (!has_pop || pop != 0) && all != 0; }
};
SwitchVerdict EvaluateSwitches(const PopPolicy& policy, int32_t category,
                               const char16_t* pop_name);

// The show-times filter: the category's, the pop's and the all-pops count.
struct ShowTimesVerdict {
  LimitFigures category;  // "c" of the category against its "c"
  bool has_pop = false;   // a pop name was given (else pop is not consulted)
  LimitFigures pop;       // "c" of the pop against its "c"
  LimitFigures all;       // "c" of "com" against its "c"
  bool passed() const { return category.passed() && (!has_pop || pop.passed()) && all.passed(); }
};
ShowTimesVerdict EvaluateShowTimes(const PopPolicy& policy, const ZIniEncrypt& records,
                                   int32_t category, const char16_t* pop_name);

// The interval filter: the category's and then the pop's interval, each
// against the clock read afresh. A null pop name passes the second (minimum
// 1, last 0).
struct IntervalVerdict {
  IntervalFigures category;
  IntervalFigures pop;
  bool passed() const { return category.passed() && pop.passed(); }
};
IntervalVerdict EvaluateIntervals(const PopPolicy& policy, const ZIniEncrypt& records,
                                  int32_t category, const char16_t* pop_name);

// The quality gate: whether it asks the dependent categories. With "checkhq"
// on, a user classed as Normal passes without them.
bool GateAsksDependents(int32_t check_hq, int32_t user_quality);

// One dependent category: refused while its announcement is live, or before
// its own interval since its last time has passed.
struct DependentVerdict {
  int32_t category = 0;      // the dependent category
  bool event_set = false;    // its announcement is live
  IntervalFigures interval;  // its "i" against its "lt"
  bool passed() const { return !event_set && interval.passed(); }
  // The log's reason text of a refusal; empty when it passes.
  const char16_t* reason() const;
};
DependentVerdict EvaluateDependent(const PopPolicy& policy, const ZIniEncrypt& records,
                                   int32_t dependent, bool event_set);

}  // namespace popCtrl

#endif  // ZPOPCTRL_ENGINE_POP_RULES_H_
