// popctl's pop commands: ask, ask with reasons, show for a while. Each acts
// as a host would, through the module it loads.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "commands.h"
#include "explain_command.h"
#include "help_format.h"
#include "host_folders.h"
#include "module_client.h"
#include "output.h"
#include "platform/process.h"
#include "platform/portable/utf.h"
#include "pop_name.h"

namespace popctl {

namespace {

constexpr double kMaxShowSeconds = 86400;  // a day

struct PopArgs {
  int32_t category = 0;
  PopName name;
  double seconds = 0;
  bool vc = false;
  bool force = false;
};

// Runs body with a fresh pop-control object, once the pop name and the
// host's folders have been checked; 2 when the module cannot be had.
template <class Body>
int WithPopControl(const PopArgs& a, Body body) {
  if (!CheckPopName(a.name)) return 2;
  if (const int code = CheckHostFolders(/*root_must_exist=*/true)) return code;
  ModuleClient module;
  std::string error;
  if (!module.Load(ModuleClient::kAsHost, &error)) {
    PrintError("%s", error.c_str());
    return 2;
  }
  IPopControl2* pop = CreatePopControl(module);
  if (pop == nullptr) return 2;
  const int code = body(pop);
  pop->Release();
  return code;
}

const ZPC_WCHAR* Name(const PopArgs& a) { return reinterpret_cast<const ZPC_WCHAR*>(a.name.get()); }

int RunCanShow(const PopArgs& a) {
  return WithPopControl(a, [&](IPopControl2* pop) {
    const BOOL ok = pop->CanShow(a.category, Name(a));
    std::printf("%s\n", ok ? "allowed" : "refused");
    return ok ? 0 : 1;
  });
}

int RunCanShowEx(const PopArgs& a) {
  return WithPopControl(a, [&](IPopControl2* pop) {
    int32_t reasons = 0;
    const BOOL ok = pop->CanShowEx(a.category, Name(a), &reasons);
    std::printf("%s", ok ? "allowed" : "refused");
    static const struct {
      int32_t bit;
      const char* name;
    } kBits[] = {{1, "event-set"}, {2, "switch-off"}, {4, "show-times"}, {8, "dependent"}};
    for (const auto& b : kBits)
      if (reasons & b.bit) std::printf(" %s", b.name);
    std::printf("\n");
    return ok ? 0 : 1;
  });
}

volatile int g_stop = 0;  // set by SIGINT or SIGTERM

int RunShow(const PopArgs& a) {
  return WithPopControl(a, [&](IPopControl2* pop) {
    // A host asks first; the refusal is counted, as a host's would be.
    if (!a.force && !pop->CanShow(a.category, Name(a))) {
      const std::string rule = RefusingRule(a.category, a.name);
      PrintError("not shown: CanShow refused it (%s); --force shows it anyway",
                 rule.empty() ? "no rule refuses it now" : rule.c_str());
      return 1;
    }
    popCtrl::platform::CatchTerminationSignals(&g_stop);
    if (!pop->SetPopShowed(a.category, Name(a))) {
      PrintError("show failed: SetPopShowed answered 0 (see popctl info for the folders)");
      return 1;
    }
    std::printf("shown: category %d, pop %s, for %g s\n", a.category,
                Printable(a.name.utf8).c_str(), a.seconds);
    std::fflush(stdout);
    // The object is held, and with it the announcement, until the time is up
    // or a signal asks to withdraw the pop early.
    const long total_ms = static_cast<long>(a.seconds * 1000);
    for (long waited = 0; waited < total_ms && !g_stop; waited += 50)
      popCtrl::platform::SleepMilliseconds(static_cast<uint32_t>(std::min(50L, total_ms - waited)));
    const BOOL gone = pop->SetPopDisappeared(a.vc ? 1 : 0, a.category, Name(a));
    std::printf("%s%s\n", gone ? "disappeared" : "disappear failed", g_stop ? " (early)" : "");
    if (!gone) PrintError("SetPopDisappeared answered 0");
    return gone ? 0 : 1;
  });
}

// CATEGORY [POPNAME]; body runs with the arguments in place.
void AddPopArgs(CLI::App* cmd, PopArgs& a, bool name_required, int (*body)(const PopArgs&)) {
  cmd->add_option("CATEGORY", a.category, "Category number")->required();
  auto* name = cmd->add_option("POPNAME", a.name.utf8,
                               name_required ? "Pop name" : "Pop name (none: a null name)");
  if (name_required) name->required();
  OnRun(cmd, [&a, name, body] {
    a.name.Parsed(name->count() > 0);
    return body(a);
  });
}

}  // namespace

void AddPopCommands(CLI::App& app) {
  static PopArgs can_show, can_show_ex, show;
  auto* c1 = app.add_subcommand(
      "can-show",
      "Ask whether a pop may be shown; a refusal is counted in today's records, as a "
      "host's would be");
  AddPopArgs(c1, can_show, false, RunCanShow);
  AddExample(c1, "popctl can-show 7 Welcome");

  auto* c2 = app.add_subcommand(
      "can-show-ex",
      "Ask as CanShowEx does and print the reasons of a refusal. CanShowEx checks no interval: "
      "use explain to see every rule");
  AddPopArgs(c2, can_show_ex, false, RunCanShowEx);
  AddExample(c2, "popctl can-show-ex 7 Welcome");

  auto* c3 = app.add_subcommand(
      "show",
      "Ask as a host does, then show the pop, hold it on screen for a while (SIGINT or SIGTERM "
      "end it early) and let it disappear");
  AddPopArgs(c3, show, true, RunShow);
  // NaN and the infinities fail a range check by comparison, so finiteness
  // is asked first.
  const CLI::Validator seconds(
      [](std::string& text) -> std::string {
        double value = 0;
        if (!CLI::detail::lexical_cast(text, value) || !std::isfinite(value) || value < 0 ||
            value > kMaxShowSeconds)
          return "not a number of seconds from 0 to 86400: " + text;
        return std::string();
      },
      "SECONDS in [0, 86400]");
  c3->add_option("--for", show.seconds, "Seconds to keep the pop on screen (0 to 86400)")
      ->required()
      ->check(seconds);
  c3->add_flag("--vc", show.vc, "Count the disappearance in vc as well");
  c3->add_flag("--force", show.force, "Show it even when CanShow refuses it");
  AddExample(c3, "popctl show 7 Welcome --for 5");

  AddExplainCommand(app);
}

}  // namespace popctl
