// The explanation of a can-show decision: every rule of the chain evaluated
// for one pop as things stand, with its figures, and nothing written (no
// refusal count, no "day" stamp, no stale announcement withdrawn, no log
// line, no file created).
//
// It runs the rules of pop_rules.h on what a decision would load, so its
// answer is CanShow's for the same state: where CanShow stops at the first
// refusal, the explanation goes on and shows what the later rules say too.
#ifndef ZPOPCTRL_ENGINE_POP_EXPLAIN_H_
#define ZPOPCTRL_ENGINE_POP_EXPLAIN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "engine/pop_rules.h"
#include "store/pop_event_manager.h"

namespace popCtrl {

// How one of the files the decision reads was read.
struct FileReading {
  std::u16string path;
  IniLoadResult load = IniLoadResult::kNone;  // kMissing: defaults; kIncomplete: see stop_line
  uint32_t stop_line = 0;                     // where reading stopped, for kIncomplete
};

struct DependentFinding {
  EventInspection event;    // the dependent category's announcement
  DependentVerdict verdict;
};

struct Explanation {
  int32_t category = 0;
  bool has_pop = false;        // a pop name was given
  std::u16string pop_name;     // when has_pop
  bool storable = true;        // the name can be recorded; CanShow refuses it otherwise
  uint32_t now = 0;            // the clock, seconds since 1970 (low 32 bits)
  FileReading category_policy;  // pcctrl.dat
  FileReading pop_policy;       // spctrl.dat
  FileReading records;          // today's day file
  EventInspection event;       // the category's own announcement
  SwitchVerdict switches;
  ShowTimesVerdict show_times;
  IntervalVerdict intervals;
  int32_t check_hq = 1;        // "checkhq" of "com"
  int32_t user_quality = -1;   // the detector's class; -1 when "checkhq" is 0 (not asked)
  bool asks_dependents = false;
  std::vector<DependentFinding> dependents;  // every one, in the list's order

  // What CanShow answers for this state.
  bool allowed() const;
  // What CanShowEx answers (it has no interval filter).
  bool allowed_without_interval() const;
};

// Evaluates every rule for the pop (pop_name may be null) as the module
// would in this process, reading the policy, today's records and the
// events without changing any of them.
Explanation ExplainCanShow(int32_t category, const char16_t* pop_name);

}  // namespace popCtrl

#endif  // ZPOPCTRL_ENGINE_POP_EXPLAIN_H_
