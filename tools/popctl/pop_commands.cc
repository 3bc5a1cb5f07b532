// popctl's pop commands: ask, ask with reasons, show for a while.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "commands.h"
#include "explain_command.h"
#include "module_client.h"
#include "platform/process.h"
#include "platform/utf.h"

namespace popctl {

namespace {

constexpr double kMaxShowSeconds = 86400;  // a day

struct PopArgs {
  int32_t category = 0;
  std::string pop_name;
  bool has_pop_name = false;
  double seconds = 0;
  bool vc = false;
};

// Runs body with a fresh pop-control object; 2 when the module cannot be had.
template <class Body>
int WithPopControl(Body body) {
  ModuleClient module;
  std::string error;
  if (!module.Load(&error)) {
    std::fprintf(stderr, "popctl: %s\n", error.c_str());
    return 2;
  }
  IPopControl2* pop = CreatePopControl(module);
  if (pop == nullptr) return 2;
  const int code = body(pop);
  pop->Release();
  return code;
}

int RunCanShow(const PopArgs& a) {
  return WithPopControl([&](IPopControl2* pop) {
    const std::u16string name = popCtrl::platform::Utf8ToUtf16(a.pop_name);
    const BOOL ok = pop->CanShow(a.category, a.has_pop_name ? InterfaceText(name) : nullptr);
    std::printf("%s\n", ok ? "allowed" : "refused");
    return ok ? 0 : 1;
  });
}

int RunCanShowEx(const PopArgs& a) {
  return WithPopControl([&](IPopControl2* pop) {
    const std::u16string name = popCtrl::platform::Utf8ToUtf16(a.pop_name);
    int32_t reasons = 0;
    const BOOL ok =
        pop->CanShowEx(a.category, a.has_pop_name ? InterfaceText(name) : nullptr, &reasons);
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
  return WithPopControl([&](IPopControl2* pop) {
    const std::u16string name = popCtrl::platform::Utf8ToUtf16(a.pop_name);
    popCtrl::platform::CatchTerminationSignals(&g_stop);
    if (!pop->SetPopShowed(a.category, InterfaceText(name))) {
      std::printf("show failed\n");
      return 1;
    }
    std::printf("shown: category %d, pop %s, for %g s\n", a.category, a.pop_name.c_str(),
                a.seconds);
    std::fflush(stdout);
    // The object is held, and with it the announcement, until the time is up
    // or a signal asks to withdraw the pop early.
    const long total_ms = static_cast<long>(a.seconds * 1000);
    for (long waited = 0; waited < total_ms && !g_stop; waited += 50)
      popCtrl::platform::SleepMilliseconds(static_cast<uint32_t>(std::min(50L, total_ms - waited)));
    const BOOL gone = pop->SetPopDisappeared(a.vc ? 1 : 0, a.category, InterfaceText(name));
    std::printf("%s%s\n", gone ? "disappeared" : "disappear failed", g_stop ? " (early)" : "");
    return gone ? 0 : 1;
  });
}

void AddPopArgs(CLI::App* cmd, PopArgs& a, bool name_required) {
  cmd->add_option("CATEGORY", a.category, "Category number")->required();
  auto* name = cmd->add_option("POPNAME", a.pop_name, "Pop name");
  if (name_required) name->required();
  cmd->parse_complete_callback([&a, name] { a.has_pop_name = name->count() > 0; });
}

}  // namespace

void AddPopCommands(CLI::App& app) {
  static PopArgs can_show, can_show_ex, show;
  auto* c1 = app.add_subcommand("can-show", "Ask whether a pop may be shown (exit 0 allowed, 1 refused); "
                                "a refusal is counted in today's records, as a host's would be");
  AddPopArgs(c1, can_show, false);
  c1->final_callback([] { SetExitCode(RunCanShow(can_show)); });

  auto* c2 = app.add_subcommand(
      "can-show-ex",
      "Ask as CanShowEx does and print the reasons of a refusal (exit 0 allowed, 1 refused). "
      "CanShowEx checks no interval: use explain to see every rule");
  AddPopArgs(c2, can_show_ex, false);
  c2->final_callback([] { SetExitCode(RunCanShowEx(can_show_ex)); });

  auto* c3 = app.add_subcommand(
      "show", "Show a pop, hold it on screen, then let it disappear (exit 0 done, 1 failed)");
  AddPopArgs(c3, show, true);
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
  c3->final_callback([] { SetExitCode(RunShow(show)); });

  AddExplainCommand(app);
}

}  // namespace popctl
