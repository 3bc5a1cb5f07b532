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

// Prints popctl's version, and the path and version of the module it loads
// (2 when it cannot load one).
int RunVersion();

// Checks the two policy files as the module reads them; prints one finding a
// line. 0 when clean, 1 with findings. Writes nothing.
int RunPolicyCheck();

}  // namespace popctl

#endif  // ZPOPCTRL_TOOLS_POPCTL_COMMANDS_H_
