#ifndef ZPOPCTRL_TOOLS_POPCTL_COMMANDS_H_
#define ZPOPCTRL_TOOLS_POPCTL_COMMANDS_H_

#include <CLI/CLI.hpp>

namespace popctl {

// Adds every subcommand; each sets the exit code that ExitCode returns.
void AddCommands(CLI::App& app);
int ExitCode();
void SetExitCode(int code);

void AddPopCommands(CLI::App& app);
void AddInspectCommands(CLI::App& app);
void AddWhitelistCommands(CLI::App& app);

// Loads the module and prints its classes and the three interfaces.
int RunInfo();

}  // namespace popctl

#endif  // ZPOPCTRL_TOOLS_POPCTL_COMMANDS_H_
