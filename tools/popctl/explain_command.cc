// popctl explain: every rule of the can-show chain for one pop, with its
// figures, as the module in this folder would evaluate them now. A dry run:
// it writes nothing, and it answers what CanShow would.
#include "explain_command.h"

#include <cstdio>
#include <string>

#include "commands.h"
#include "engine/pop_explain.h"
#include "platform/utf.h"
#include "quality/user_quality.h"

namespace popctl {

namespace {

using popCtrl::platform::Utf16ToUtf8;

const char* Verdict(bool passed) { return passed ? "pass  " : "REFUSE"; }

void Rule(const char* name, bool passed, const std::string& figures) {
  std::printf("%-14s %s  %s\n", name, Verdict(passed), figures.c_str());
}

std::string Limit(const popCtrl::LimitFigures& f) {
  return std::to_string(f.count) + "/" + std::to_string(f.limit);
}

// "minutes since the last time/minimum min".
std::string Interval(const popCtrl::IntervalFigures& f) {
  const std::string minimum = std::to_string(f.minimum) + " min";
  if (f.last == 0) return "no last time today, minimum " + minimum;
  std::string text = std::to_string(f.minutes()) + "/" + minimum;
  if (f.now <= f.last) text += " (the last time is not behind the clock)";
  return text;
}

// "set by pid 123 (host), record 42 s old", or why it does not count.
std::string EventText(const popCtrl::EventInspection& event, uint32_t now) {
  using popCtrl::platform::EventPeek;
  if (event.state == EventPeek::kAbsent) return "not announced";
  if (event.state == EventPeek::kNotSignalled) return "not set";
  std::string text = "set";
  if (event.announcer.pid != 0) {
    text += " by pid " + std::to_string(event.announcer.pid);
    if (!event.announcer.program.empty()) text += " (" + event.announcer.program + ")";
  }
  if (event.stamp == 0) {
    text += ", no record in pcevt.dat: never stale";
  } else if (now > event.stamp) {
    text += ", record " + std::to_string(now - event.stamp) + " s old";
  } else {
    text += ", record not older than now";
  }
  if (event.stale) text += ": stale, the next check withdraws it";
  return text;
}

const char* QualityName(int32_t quality) {
  static const char* const kNames[] = {"Normal", "Vip2", "SpecialIp", "Bbs"};
  return quality >= 0 && quality < 4 ? kNames[quality] : "?";
}

std::string SwitchText(const popCtrl::SwitchVerdict& v) {
  std::string text = "category s=" + std::to_string(v.category);
  if (v.has_pop) text += ", pop s=" + std::to_string(v.pop);
  return text + ", all pops s=" + std::to_string(v.all);
}

std::string ShowTimesText(const popCtrl::ShowTimesVerdict& v) {
  std::string text = "category " + Limit(v.category);
  if (v.has_pop) text += ", pop " + Limit(v.pop);
  return text + ", all pops " + Limit(v.all);
}

// How a file was read, when that is worth a word: a missing policy file is
// as good as an empty one, a partly read one is not.
void FileLine(const char* what, const popCtrl::FileReading& f, const char* missing) {
  using popCtrl::IniLoadResult;
  std::string state;
  switch (f.load) {
    case IniLoadResult::kLoaded:
      return;
    case IniLoadResult::kMissing:
      state = missing;
      break;
    case IniLoadResult::kIncomplete:
      state = "read up to line " + std::to_string(f.stop_line) +
              " only: what follows is not in force (see popctl policy check)";
      break;
    case IniLoadResult::kTooLarge:
      state = "over 2097152 bytes: read as empty";
      break;
    default:
      state = "cannot be read (a folder, or no permission): read as empty";
      break;
  }
  std::printf("%-14s %s: %s\n", what, Utf16ToUtf8(f.path).c_str(), state.c_str());
}

int RunExplain(int32_t category, const std::string& pop_name, bool has_pop_name) {
  const std::u16string name = popCtrl::platform::Utf8ToUtf16(pop_name);
  const popCtrl::Explanation e = popCtrl::ExplainCanShow(category, has_pop_name ? name.c_str() : nullptr);
  std::printf("category %d, pop %s\n", category,
              has_pop_name ? ("\"" + pop_name + "\"").c_str() : "(none)");
  FileLine("category file", e.category_policy, "missing: every setting takes its default");
  FileLine("pop file", e.pop_policy, "missing: every setting takes its default");
  FileLine("records", e.records, "none today: every count is 0");
  if (!e.storable) {
    Rule("pop name", false, "cannot be recorded (see the README): refused before any rule");
  }
  Rule("event", !e.event.set(), EventText(e.event, e.now));
  Rule("switch", e.switches.passed(), SwitchText(e.switches));
  Rule("show times", e.show_times.passed(), ShowTimesText(e.show_times));
  Rule("interval", e.intervals.passed(),
       "category " + Interval(e.intervals.category) +
           (e.has_pop ? ", pop " + Interval(e.intervals.pop) : std::string()));
  std::string gate = e.check_hq != 0 ? std::string("checkhq on, user ") +
                                           QualityName(e.user_quality) + " (" +
                                           std::to_string(e.user_quality) + ")"
                                     : std::string("checkhq off");
  gate += e.asks_dependents ? ": the dependent categories are checked"
                            : ": the dependent categories are not checked";
  if (e.dependents.empty()) gate += " (none)";
  bool dependents_pass = true;
  for (const popCtrl::DependentFinding& d : e.dependents) dependents_pass &= d.verdict.passed();
  Rule("quality gate", !e.asks_dependents || dependents_pass, gate);
  for (const popCtrl::DependentFinding& d : e.dependents) {
    const std::string label = "dependent " + std::to_string(d.verdict.category);
    std::string figures = d.verdict.passed() ? std::string("ok") : Utf16ToUtf8(d.verdict.reason());
    figures += "; event " + EventText(d.event, e.now) + "; interval " + Interval(d.verdict.interval);
    if (!e.asks_dependents) figures += " (not asked)";
    Rule(label.c_str(), d.verdict.passed() || !e.asks_dependents, figures);
  }
  const bool allowed = e.allowed();
  std::printf("answer: %s (CanShow %d, CanShowEx %d: it checks no interval)\n",
              allowed ? "allowed" : "refused", allowed ? 1 : 0,
              e.allowed_without_interval() ? 1 : 0);
  return allowed ? 0 : 1;
}

}  // namespace

void AddExplainCommand(CLI::App& app) {
  static int32_t category = 0;
  static std::string pop_name;
  auto* explain = app.add_subcommand(
      "explain",
      "Show every rule of the can-show chain for a pop with its figures, writing nothing "
      "(exit 0 CanShow would allow, 1 it would refuse)");
  explain->add_option("CATEGORY", category, "Category number")->required();
  auto* name = explain->add_option("POPNAME", pop_name, "Pop name");
  explain->final_callback([name] { SetExitCode(RunExplain(category, pop_name, name->count() > 0)); });
}

}  // namespace popctl
