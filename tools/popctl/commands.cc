// What runs once the command line has parsed.
#include "commands.h"

#include <map>
#include <utility>
#include <vector>

#include "platform/portable/utf.h"
#include "support/ztime.h"

namespace popctl {

namespace {

int g_exit_code = 0;

// Allocated once and never freed, so the map is not destroyed at exit while something may still
// use it.
std::map<const CLI::App*, std::function<int()>>& Actions() {
  static auto* actions = new std::map<const CLI::App*, std::function<int()>>();
  return *actions;
}

}  // namespace

void OnRun(CLI::App* command, std::function<int()> body) { Actions()[command] = std::move(body); }

// Walks down the parsed subcommands and keeps the deepest action found, so a parent's action runs
// when its subcommand has none. The result is empty if no command on the way has one.
std::function<int()> GivenCommand(const CLI::App& app) {
  std::function<int()> found;
  for (const CLI::App* command = &app; command != nullptr;) {
    const auto action = Actions().find(command);
    if (action != Actions().end()) found = action->second;
    const std::vector<const CLI::App*> given =
        command->get_subcommands([](const CLI::App* sub) { return sub->parsed(); });
    command = given.empty() ? nullptr : given.front();
  }
  return found;
}

int ExitCode() { return g_exit_code; }

// Turns "2024-06-20" into "20240620"; other texts go to the check unchanged. An empty result means
// no valid date.
std::u16string DayArgument(const std::string& text) {
  std::string digits = text;
  if (text.size() == 10 && text[4] == '-' && text[7] == '-')
    digits = text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2);
  const std::u16string day = popCtrl::platform::Utf8ToUtf16(digits);
  return popCtrl::IsValidDate(day) ? day : std::u16string();
}

}  // namespace popctl
