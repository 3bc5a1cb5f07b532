/*
 * Decides whether a pop may be shown, and keeps the books when one appears or goes away. CanShow
 * and CanShowEx share one path: the name is checked, Prepare loads the policy and today's records,
 * the filters judge them, and Finish counts a refusal. The filters read filter_records_ while
 * bookkeeping goes through update_records_, and blocking_category_ carries to Finish the category
 * a refusal is charged to. Prepare has to run before any filter, because the filters load nothing
 * themselves.
 */
#include "engine/pop_decision.h"

#include "diag/decision_log.h"
#include "engine/pop_rules.h"
#include "quality/user_quality.h"
#include "store/show_records.h"

namespace popCtrl {

namespace {

// " [category]:<c> [popname]:<p>", the end of most lines. A name too long
// to be stored is cut there, with its length: a refused name of a million
// units must not make a line of megabytes.
void WriteCategoryAndPop(LogLine& line, int32_t category, const char16_t* pop_name) {
  line.WriteText(u" [category]:").WriteInt(category).WriteText(u" [popname]:");
  // A null name is logged as an empty one; a string_view must not be built from a null pointer.
  const std::u16string_view name =
      pop_name != nullptr ? std::u16string_view(pop_name) : std::u16string_view();
  if (name.size() <= kMaxPopNameUnits) {
    line.WriteText(name);
    return;
  }
  line.WriteText(name.substr(0, kMaxPopNameUnits)).WriteText(u"... [popname_units]:");
  line.WriteUInt(static_cast<uint32_t>(name.size()));
}

void LogShowTimes(const char16_t* what, const LimitFigures& f, int32_t category,
                  const char16_t* pop_name) {
  if (!IsLogEnabled()) return;
  LogLine line;
  line.WriteText(what).WriteUInt(f.count).WriteText(u" [limit_times]:").WriteUInt(f.limit);
  WriteCategoryAndPop(line, category, pop_name);
}

// The current interval is logged through minutes(), so a clock that is not past the recorded time
// shows as 0 instead of a huge wrapped number.
void LogInterval(const char16_t* what, const IntervalFigures& f, int32_t category,
                 const char16_t* pop_name) {
  if (!IsLogEnabled()) return;
  LogLine line;
  line.WriteText(what).WriteUInt(f.minimum).WriteText(u" [current_interval]:").WriteUInt(f.minutes());
  WriteCategoryAndPop(line, category, pop_name);
}

// "<what> [category]:<c> [popname]:<p>": a line with no figures of its own.
void LogLineOf(const char16_t* what, int32_t category, const char16_t* pop_name) {
  if (!IsLogEnabled()) return;
  LogLine line;
  line.WriteText(what);
  WriteCategoryAndPop(line, category, pop_name);
}

void LogBookkeeping(const char16_t* what, BOOL result, int32_t category, const char16_t* pop_name) {
  if (!IsLogEnabled()) return;
  LogLine line;
  line.WriteText(what).WriteInt(result);
  WriteCategoryAndPop(line, category, pop_name);
}

}  // namespace

// True means refused, the reverse of the Passes methods. A null name goes through, since a
// decision can be made for a category alone. Callers return at once on true, so Finish is skipped
// and this refusal is logged but not counted.
bool PopDecision::RefuseUnstorable(int32_t category, const char16_t* pop_name) {
  if (pop_name == nullptr || IsStorablePopName(pop_name)) return false;
  LogLineOf(u"[Filter Reason]:Invalid Pop Name!", category, pop_name);
  return true;
}

void PopDecision::Prepare(int32_t category) {
  // Until a dependent category refuses, a refusal is charged to the category itself. Without this
  // reset the value of the previous decision would leak into this one.
  blocking_category_ = category;
  policy_.Reload();
  OpenTodayRecord(filter_records_);
}

bool PopDecision::PassesEventFilter(int32_t category, const char16_t* pop_name) {
  if (!events_.IsEventSet(category)) return true;
  LogLineOf(u"[Filter Reason]:Event is Set!", category, pop_name);
  return false;
}

bool PopDecision::PassesSwitchFilter(int32_t category, const char16_t* pop_name) {
  // One switch at 0 is enough to refuse, whether it is the category's, the pop's or that of all
  // pops.
  if (EvaluateSwitches(policy_, category, pop_name).passed()) return true;
  LogLineOf(u"[Filter Reason]:Switch Off!", category, pop_name);
  return false;
}

bool PopDecision::PassesShowTimesFilter(int32_t category, const char16_t* pop_name) {
  // A count equal to its limit is already refused: with a limit of 3, counts 0 to 2 pass and 3
  // does not. Without a pop name the pop figures stay 0 against 0, which would fail, so has_pop
  // must be tested before them.
  const ShowTimesVerdict v = EvaluateShowTimes(policy_, filter_records_, category, pop_name);
  // The first limit that is reached is the one logged.
  if (!v.category.passed()) {
    LogShowTimes(u"[Filter Reason]:Category Show Times error! [showed_times]:", v.category,
                 category, pop_name);
  } else if (v.has_pop && !v.pop.passed()) {
    LogShowTimes(u"[Filter Reason]:SinglePop Show Times error! [showed_times]:", v.pop, category,
                 pop_name);
  } else if (!v.all.passed()) {
    LogShowTimes(u"[Filter Reason]:All Pop Show Times error! [showed_times]:", v.all, category,
                 pop_name);
  }
  return v.passed();
}

bool PopDecision::PassesIntervalFilter(int32_t category, const char16_t* pop_name) {
  // No has_pop test is needed here, because a null name is given figures meant to pass. Minutes
  // are whole: with a minimum of 30, 1799 seconds count as 29 and are refused, while 1800 pass.
  const IntervalVerdict v = EvaluateIntervals(policy_, filter_records_, category, pop_name);
  if (!v.category.passed()) {
    LogInterval(u"[Filter Reason]:Category Show Interval error! [min_interval]:", v.category,
                category, pop_name);
  } else if (!v.pop.passed()) {
    LogInterval(u"[Filter Reason]:SinglePop Show Interval error! [min_interval]:", v.pop,
                category, pop_name);
  }
  return v.passed();
}

bool PopDecision::PassesQualityGate(int32_t category, const char16_t* pop_name) {
  // The detector is asked only when "checkhq" is on.
  const int32_t check_hq = policy_.GetCheckHq();
  const int32_t quality = check_hq != 0 ? DetectUserQuality() : kUserNormal;
  if (!GateAsksDependents(check_hq, quality)) return true;
  return CheckDependentCategories(category, pop_name);
}

bool PopDecision::CheckDependentCategories(int32_t category, const char16_t* pop_name) {
  // Dependents are tried in list order and the first refusal ends the loop. An empty list passes.
  for (const int32_t dependent : policy_.GetDependentCategories(category)) {
    // A dependent is judged by its announcement and its interval alone; its switch and daily limit
    // play no part.
    const DependentVerdict v =
        EvaluateDependent(policy_, filter_records_, dependent, events_.IsEventSet(dependent));
    if (v.passed()) continue;
    if (IsLogEnabled()) {
      LogLine line;
      line.WriteText(u"[Filter Reason]:Dependent Category Can`t Show!");
      WriteCategoryAndPop(line, category, pop_name);
      line.WriteText(u" [dependent category]:").WriteInt(dependent)
          .WriteText(u" [can`t show reason]:").WriteText(v.reason());
    }
    // Finish passes this on to RecordRefusal. If category 5 depends on 3 and 17 and only 17
    // refuses, the refusal is recorded for 5 with 17 as the blocking category.
    blocking_category_ = dependent;
    return false;
  }
  return true;
}

BOOL PopDecision::Finish(BOOL result, int32_t category, const char16_t* pop_name) {
  if (result == 0) {
    // A record file that cannot be written does not change the answer.
    RecordRefusal(update_records_, category, blocking_category_, pop_name);
  } else {
    // Only the positive answer is logged here, as each filter has already logged its own refusal.
    LogLineOf(u"Pop Can Show!", category, pop_name);
  }
  return result;
}

BOOL PopDecision::CanShow(int32_t category, const char16_t* pop_name) {
  if (RefuseUnstorable(category, pop_name)) return 0;
  Prepare(category);
  // The && chain stops at the first refusal, so the order settles which reason is logged. The
  // quality gate stands last, so the detector and the dependents are consulted only for a pop that
  // passed the rest.
  const bool allowed = PassesEventFilter(category, pop_name) &&
                       PassesSwitchFilter(category, pop_name) &&
                       PassesShowTimesFilter(category, pop_name) &&
                       PassesIntervalFilter(category, pop_name) &&
                       PassesQualityGate(category, pop_name);
  return Finish(allowed ? 1 : 0, category, pop_name);
}

// An unstorable name returns 0 with no bit added, so a zero answer can come with an unchanged
// word. The pointer must be valid, since a refusing filter writes through it.
BOOL PopDecision::CanShowEx(int32_t category, const char16_t* pop_name, int32_t* reasons) {
  if (RefuseUnstorable(category, pop_name)) return 0;
  BOOL result = 1;
  Prepare(category);
  // Added, not or-ed: the caller's word may already hold bits.
  auto refuse = [&](int32_t bit) {
    *reasons = static_cast<int32_t>(static_cast<uint32_t>(*reasons) + static_cast<uint32_t>(bit));
    result = 0;
  };
  // Each filter runs whatever the earlier ones said, and each refusal logs its own line. Starting
  // from 0, a switch that is off and a reached limit give 2 + 4 = 6.
  if (!PassesEventFilter(category, pop_name)) refuse(kReasonEventSet);
  if (!PassesSwitchFilter(category, pop_name)) refuse(kReasonSwitchOff);
  if (!PassesShowTimesFilter(category, pop_name)) refuse(kReasonShowTimes);
  // When a dependent refuses here, it becomes the blocking category even if an earlier filter
  // refused as well.
  if (!PassesQualityGate(category, pop_name)) refuse(kReasonDependent);
  return Finish(result, category, pop_name);
}

BOOL PopDecision::SetPopShowed(int32_t category, const char16_t* pop_name) {
  BOOL result = 0;
  // The event is signalled before anything is recorded; if that fails, no show is counted and the
  // answer stays 0.
  if (IsStorablePopName(pop_name) && events_.SignalCategoryEvent(category)) {
    // SetPopDisappeared later looks the pop up in this list and does nothing for a pop that is not
    // in it.
    events_.AddShownPop(category, pop_name);
    // The update object lives to the end of the block, so both record calls below fall within its
    // scope. Only the result of RecordShow becomes the answer.
    TodayRecordUpdate update(&update_records_);
    RecordLastShownPop(update_records_, category, pop_name);
    result = RecordShow(update_records_, category, pop_name);
  }
  LogBookkeeping(u"Set Pop Showed! [ret]:", result, category, pop_name);
  return result;
}

BOOL PopDecision::SetPopDisappeared(int32_t vc, int32_t category, const char16_t* pop_name) {
  BOOL result = 0;
  // The order matters: the event is reset only after the pop is found among those this object
  // announced, so a stray call cannot withdraw the announcement of another pop.
  if (IsStorablePopName(pop_name) && events_.IsPopShown(category, pop_name) &&
      events_.ResetCategoryEvent(category)) {
    // The pop leaves the list before the record is written, so it is gone from there even when
    // RecordDisappear fails.
    events_.RemoveShownPop(category, pop_name);
    result = RecordDisappear(update_records_, category, vc, pop_name);
  }
  LogBookkeeping(u"Set Pop Disappeared! [ret]:", result, category, pop_name);
  return result;
}

}  // namespace popCtrl
