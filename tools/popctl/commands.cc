// What runs once the command line has parsed.
#include "commands.h"

#include <map>
#include <utility>
#include <vector>

namespace popctl {

namespace {

int g_exit_code = 0;

std::map<const CLI::App*, std::function<int()>>& Actions() {
  static auto* actions = new std::map<const CLI::App*, std::function<int()>>();
  return *actions;
}

}  // namespace

void OnRun(CLI::App* command, std::function<int()> body) { Actions()[command] = std::move(body); }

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
void SetExitCode(int code) { g_exit_code = code; }

}  // namespace popctl
