// popctl explain: every rule of the can-show chain for one pop, with its
// figures, as the module in this folder would evaluate them now. A dry run:
// it writes nothing, and it answers what CanShow would.
#include "explain_command.h"

#include <cstdio>
#include <string>

#include "commands.h"
#include "engine/pop_explain.h"
#include "help_format.h"
#include "host_folders.h"
#include "output.h"
#include "platform/portable/utf.h"
#include "quality/user_quality.h"

namespace popctl {

namespace {

using popCtrl::platform::Utf16ToUtf8;

const char* Verdict(bool passed) { return passed ? "pass" : "REFUSE"; }

void Rule(const char* name, const char* verdict, const std::string& figures) {
  // The widths are minimums: a label of 15 characters such as "dependent 12345" is printed whole
  // and pushes its row one place to the right.
  std::printf("%-14s %-9s  %s\n", name, verdict, figures.c_str());
}

std::string Limit(const popCtrl::LimitFigures& f) {
  return std::to_string(f.count) + "/" + std::to_string(f.limit);
}

// "minutes since the last time/minimum min".
std::string Interval(const popCtrl::IntervalFigures& f) {
  const std::string minimum = std::to_string(f.minimum) + " min";
  // A last time of 0 stands for none, so it is handled before any minutes are worked out.
  // Otherwise the text reads like "12/30 min".
  if (f.last == 0) return "no last time today, minimum " + minimum;
  std::string text = std::to_string(f.minutes()) + "/" + minimum;
  // Also added when both times are equal, not only when the clock has gone back.
  if (f.now <= f.last) text += " (the last time is not behind the clock)";
  return text;
}

// "set by pid 123 (host), record 42 s old", or why it does not count.
std::string EventText(const popCtrl::EventInspection& event, uint32_t now) {
  using popCtrl::platform::EventPeek;
  // The two states without a set event return early, so what follows may speak of an announcer and
  // a record.
  if (event.state == EventPeek::kAbsent) return "not announced";
  if (event.state == EventPeek::kNotSignalled) return "not set";
  std::string text = "set";
  // A pid of 0 means the announcer is not known, and the text then stays at a bare "set".
  if (event.announcer.pid != 0) {
    text += " by pid " + std::to_string(event.announcer.pid);
    if (!event.announcer.program.empty()) text += " (" + event.announcer.program + ")";
  }
  // Must be tested before the age is computed: with a stamp of 0, now - stamp would be the whole
  // clock value printed as an age.
  if (event.stamp == 0) {
    text += ", no record in pcevt.dat: never stale";
  } else if (now > event.stamp) {
    // Both values are unsigned, so the subtraction is done only when now is larger. With now 100
    // and stamp 101 it would print 4294967295.
    text += ", record " + std::to_string(now - event.stamp) + " s old";
  } else {
    text += ", record not older than now";
  }
  if (event.stale) text += ": stale, the next check withdraws it";
  return text;
}

std::string SwitchText(const popCtrl::SwitchVerdict& v) {
  std::string text = "category s=" + std::to_string(v.category);
  // The pop's figure is left out for a check without a pop, so its absence is not mistaken for a
  // setting of 0.
  if (v.has_pop) text += ", pop s=" + std::to_string(v.pop);
  return text + ", all pops s=" + std::to_string(v.all);
}

std::string ShowTimesText(const popCtrl::ShowTimesVerdict& v) {
  std::string text = "category " + Limit(v.category);
  if (v.has_pop) text += ", pop " + Limit(v.pop);
  return text + ", all pops " + Limit(v.all);
}

std::string IntervalsText(const popCtrl::Explanation& e) {
  return "category " + Interval(e.intervals.category) +
         (e.has_pop ? ", pop " + Interval(e.intervals.pop) : std::string());
}

std::string GateText(const popCtrl::Explanation& e) {
  std::string gate = e.check_hq != 0
                         ? std::string("checkhq on, user ") + UserClassName(e.user_quality) + " (" +
                               std::to_string(e.user_quality) + ")"
                         : std::string("checkhq off");
  gate += e.asks_dependents ? ": the dependent categories are checked"
                            : ": the dependent categories are not checked";
  // Can follow either wording above, as the list of dependents is independent of whether the gate
  // asks them.
  if (e.dependents.empty()) gate += " (none)";
  return gate;
}

// True for an empty list. It ignores whether the gate asks at all, so callers test asks_dependents
// first.
bool DependentsPass(const popCtrl::Explanation& e) {
  for (const popCtrl::DependentFinding& d : e.dependents)
    if (!d.verdict.passed()) return false;
  return true;
}

// A dependent category as the gate took it: "not asked" when the gate let
// the pop through without looking (a Normal user with checkhq on), so that
// a live announcement there reads as what it is, nothing.
const char* DependentVerdict(const popCtrl::Explanation& e, const popCtrl::DependentFinding& d) {
  // Comes before the verdict, so a dependent that would refuse is not shown as REFUSE when it had
  // no say in the answer.
  if (!e.asks_dependents) return "not asked";
  return Verdict(d.verdict.passed());
}

std::string DependentText(const popCtrl::Explanation& e, const popCtrl::DependentFinding& d) {
  std::string verdict = d.verdict.passed() ? std::string("ok") : Utf16ToUtf8(d.verdict.reason());
  // The finding is still printed when the gate did not ask, marked as hypothetical so that it does
  // not contradict a "pass" on the gate's own line.
  if (!e.asks_dependents) verdict = "if asked: " + verdict;
  return verdict + "; event " + EventText(d.event, e.now) + "; interval " +
         Interval(d.verdict.interval);
}

// How a file was read, when that is worth a word: a missing policy file is
// as good as an empty one, a partly read one is not.
void FileLine(const char* what, const popCtrl::FileReading& f, const char* missing) {
  using popCtrl::IniLoadResult;
  std::string state;
  switch (f.load) {
    // A file read in full returns here and prints no line at all.
    case IniLoadResult::kLoaded:
      return;
    case IniLoadResult::kMissing:
      state = missing;
      break;
    case IniLoadResult::kIncomplete:
      // The settings up to this line do count, so the rules below may show a mix of configured
      // values and defaults.
      state = "read up to line " + std::to_string(f.stop_line) +
              " only: what follows is not in force (see popctl policy check)";
      break;
    case IniLoadResult::kTooLarge:
      state = "over 2097152 bytes: read as empty";
      break;
    // Takes whatever load results are not named above, so a new one would be reported as
    // unreadable until it has its own case.
    default:
      state = "cannot be read (a folder, or no permission): read as empty";
      break;
  }
  std::printf("%-14s %s: %s\n", what, Utf16ToUtf8(f.path).c_str(), state.c_str());
}

// File readings come first because they explain the figures below them. The rules then follow in
// the order RefusingRule tries them, with the answer last.
void PrintText(const popCtrl::Explanation& e, const PopName& name) {
  std::printf("category %d, pop %s\n", e.category,
              name.given ? ("\"" + Printable(name.utf8) + "\"").c_str() : "(none)");
  FileLine("category file", e.category_policy, "missing: every setting takes its default");
  FileLine("pop file", e.pop_policy, "missing: every setting takes its default");
  FileLine("records", e.records, "none today: every count is 0");
  // The sense is turned round here: a set event refuses the pop, while the other verdicts say
  // directly whether they passed.
  Rule("event", Verdict(!e.event.set()), EventText(e.event, e.now));
  Rule("switch", Verdict(e.switches.passed()), SwitchText(e.switches));
  Rule("show times", Verdict(e.show_times.passed()), ShowTimesText(e.show_times));
  Rule("interval", Verdict(e.intervals.passed()), IntervalsText(e));
  // The gate passes when it does not ask, whatever the dependents say; PrintJson uses the same
  // condition and has to stay in step.
  Rule("quality gate", Verdict(!e.asks_dependents || DependentsPass(e)), GateText(e));
  for (const popCtrl::DependentFinding& d : e.dependents) {
    const std::string label = "dependent " + std::to_string(d.verdict.category);
    Rule(label.c_str(), DependentVerdict(e, d), DependentText(e, d));
  }
  const bool allowed = e.allowed();
  std::printf("answer: %s (CanShow %d, CanShowEx %d: it checks no interval)\n",
              allowed ? "allowed" : "refused", allowed ? 1 : 0,
              e.allowed_without_interval() ? 1 : 0);
}

const char* JsonVerdict(bool passed) { return passed ? "pass" : "refuse"; }

// The key stop_line is present in either case, null unless the file was read in part, so a
// consumer need not test for it.
void JsonFile(JsonWriter& j, const char* key, const popCtrl::FileReading& f) {
  j.Key(key).BeginObject().Member("path", f.path).Member("read", ReadingName(f.load));
  if (f.load == popCtrl::IniLoadResult::kIncomplete) {
    j.Member("stop_line", f.stop_line);
  } else {
    j.MemberNull("stop_line");
  }
  j.EndObject();
}

void JsonEvent(JsonWriter& j, const popCtrl::EventInspection& event) {
  using popCtrl::platform::EventPeek;
  j.Member("state", event.state == EventPeek::kAbsent         ? "absent"
                    : event.state == EventPeek::kNotSignalled ? "not set"
                                                              : "set");
  // Pid 0 becomes null for both pid and program, so no consumer takes 0 for a real process.
  if (event.announcer.pid != 0) {
    j.Member("pid", event.announcer.pid).Member("program", event.announcer.program);
  } else {
    j.MemberNull("pid").MemberNull("program");
  }
  // The stamp is written raw, with 0 for no record; the age that the text output shows is left to
  // be worked out from "now".
  j.Member("stamp", event.stamp).Member("stale", event.stale);
}

void JsonLimit(JsonWriter& j, const char* key, const popCtrl::LimitFigures& f) {
  j.Key(key).BeginObject().Member("count", f.count).Member("limit", f.limit).EndObject();
}

// Unlike the text, this gives the minutes even without a last time. A consumer should look at
// "last" first, where 0 means there was none.
void JsonInterval(JsonWriter& j, const char* key, const popCtrl::IntervalFigures& f) {
  j.Key(key)
      .BeginObject()
      .Member("minutes", f.minutes())
      .Member("minimum", f.minimum)
      .Member("last", f.last)
      .EndObject();
}

// The nesting is kept by hand: a Begin call needs its End call on the same path, so a new branch
// must write a whole value or null and leave the depth as it found it.
void PrintJson(const popCtrl::Explanation& e, const PopName& name) {
  JsonWriter j;
  j.BeginObject().Member("category", e.category);
  if (name.given) {
    j.Member("pop", name.utf8);
  } else {
    j.MemberNull("pop");
  }
  j.Member("now", e.now);
  j.Key("files").BeginObject();
  JsonFile(j, "category_policy", e.category_policy);
  JsonFile(j, "pop_policy", e.pop_policy);
  JsonFile(j, "records", e.records);
  j.EndObject();

  j.Key("rules").BeginObject();
  j.Key("event").BeginObject().Member("verdict", JsonVerdict(!e.event.set()));
  JsonEvent(j, e.event);
  j.EndObject();

  j.Key("switch")
      .BeginObject()
      .Member("verdict", JsonVerdict(e.switches.passed()))
      .Member("category", e.switches.category);
  if (e.switches.has_pop) {
    j.Member("pop", e.switches.pop);
  } else {
    j.MemberNull("pop");
  }
  j.Member("all", e.switches.all).EndObject();

  j.Key("show_times").BeginObject().Member("verdict", JsonVerdict(e.show_times.passed()));
  JsonLimit(j, "category", e.show_times.category);
  if (e.show_times.has_pop) {
    JsonLimit(j, "pop", e.show_times.pop);
  } else {
    j.MemberNull("pop");
  }
  JsonLimit(j, "all", e.show_times.all);
  j.EndObject();

  j.Key("interval").BeginObject().Member("verdict", JsonVerdict(e.intervals.passed()));
  JsonInterval(j, "category", e.intervals.category);
  // The flag comes from the explanation itself, as in IntervalsText, while switch and show times
  // carry their own.
  if (e.has_pop) {
    JsonInterval(j, "pop", e.intervals.pop);
  } else {
    j.MemberNull("pop");
  }
  j.EndObject();

  j.Key("quality_gate")
      .BeginObject()
      .Member("verdict", JsonVerdict(!e.asks_dependents || DependentsPass(e)))
      .Member("checkhq", e.check_hq);
  if (e.check_hq != 0) {
    j.Member("user_quality", e.user_quality).Member("user_class", UserClassName(e.user_quality));
  } else {
    j.MemberNull("user_quality").MemberNull("user_class");
  }
  j.Member("asks_dependents", e.asks_dependents);
  j.Key("dependents").BeginArray();
  for (const popCtrl::DependentFinding& d : e.dependents) {
    // The verdict can be "not asked" while "reason" still says why the category would refuse, as
    // the reason depends on its own finding alone.
    j.BeginObject()
        .Member("category", d.verdict.category)
        .Member("verdict", e.asks_dependents ? JsonVerdict(d.verdict.passed()) : "not asked");
    if (d.verdict.passed()) {
      j.MemberNull("reason");
    } else {
      j.Member("reason", Utf16ToUtf8(d.verdict.reason()));
    }
    j.Key("event").BeginObject();
    JsonEvent(j, d.event);
    j.EndObject();
    JsonInterval(j, "interval", d.verdict.interval);
    j.EndObject();
  }
  j.EndArray().EndObject();  // dependents, quality_gate
  j.EndObject();             // rules

  // can_show_ex can be 1 while can_show is 0: that is a pop held back by an interval.
  j.Member("answer", e.allowed() ? "allowed" : "refused")
      .Member("can_show", e.allowed() ? 1 : 0)
      .Member("can_show_ex", e.allowed_without_interval() ? 1 : 0)
      .EndObject()
      .Print();
}

// The name and the folders are checked before anything is evaluated. Exit codes: 0 allowed, 1
// refused, 2 for a bad name, or whatever non-zero code the folder check gives.
int RunExplain(int32_t category, const PopName& name, bool json) {
  if (!CheckPopName(name)) return 2;
  if (const int code = CheckHostFolders(/*root_must_exist=*/true)) return code;
  const popCtrl::Explanation e = popCtrl::ExplainCanShow(category, name.get());
  if (json) {
    PrintJson(e, name);
  } else {
    PrintText(e, name);
  }
  return e.allowed() ? 0 : 1;
}

}  // namespace

const char* UserClassName(int32_t quality) {
  static const char* const kNames[] = {"Normal", "Vip2", "SpecialIp", "Bbs"};
  // Qualities 0 to 3 have a name; a negative or larger one gives "?" instead of reading past the
  // table. The pointer stays valid, as the names are static.
  return quality >= 0 && quality < 4 ? kNames[quality] : "?";
}

// Evaluates the chain afresh and names the first rule that refuses, so later refusals are not
// mentioned. An empty text means that nothing refuses at this moment.
std::string RefusingRule(int32_t category, const PopName& name) {
  const popCtrl::Explanation e = popCtrl::ExplainCanShow(category, name.get());
  if (e.event.set()) return "event: " + EventText(e.event, e.now);
  if (!e.switches.passed()) return "switch: " + SwitchText(e.switches);
  if (!e.show_times.passed()) return "show times: " + ShowTimesText(e.show_times);
  if (!e.intervals.passed()) return "interval: " + IntervalsText(e);
  // Without this test a dependent the gate never asked could be named as the reason for a refusal.
  if (e.asks_dependents) {
    for (const popCtrl::DependentFinding& d : e.dependents)
      if (!d.verdict.passed())
        return "quality gate: dependent " + std::to_string(d.verdict.category) + ": " +
               DependentText(e, d);
  }
  return std::string();
}

void AddExplainCommand(CLI::App& app) {
  // Static because the parser fills these, and the action reads them, after this function has
  // returned; locals would be gone by then.
  static int32_t category = 0;
  static PopName name;
  static bool json = false;
  auto* explain = app.add_subcommand(
      "explain",
      "Show every rule of the can-show chain for a pop with its figures, and the answer CanShow "
      "would give; writes nothing");
  explain->add_option("CATEGORY", category, "Category number")->required();
  auto* pop = explain->add_option("POPNAME", name.utf8, "Pop name (none: a null name)");
  explain->add_flag("--json", json, "One JSON document instead of text");
  AddExample(explain, "popctl explain 7 Welcome");
  OnRun(explain, [pop] {
    // Runs after parsing, when the count is known. The count tells whether a name was given, which
    // an empty text alone could not.
    name.Parsed(pop->count() > 0);
    return RunExplain(category, name, json);
  });
}

}  // namespace popctl
