#ifndef ZPOPCTRL_TOOLS_POPCTL_COMMANDS_H_
#define ZPOPCTRL_TOOLS_POPCTL_COMMANDS_H_

#include <functional>

#include <CLI/CLI.hpp>

namespace popctl {

// Adds every subcommand.
void AddCommands(CLI::App& app);

void AddPopCommands(CLI::App& app);
void AddInspectCommands(CLI::App& app);
void AddWhitelistCommands(CLI::App& app);

// Makes body what the command does once the whole command line has parsed
// (a parser callback would run before popctl's own options are in force,
// and before a later argument may still fail the parse). body returns the
// exit code.
void OnRun(CLI::App* command, std::function<int()> body);
// The body of the deepest command given that has one; null when none has.
std::function<int()> GivenCommand(const CLI::App& app);

// For a command that sets its exit code from a parser callback instead.
int ExitCode();
void SetExitCode(int code);

// Loads the module and prints its classes and interfaces and the host's
// folders: 0 when all is well, 1 when the module or the host's environment
// is degraded (each reason on stderr), 2 when the module cannot be loaded.
int RunInfo(bool json);

// Checks the two policy files as the module reads them; prints one finding a
// line. 0 when clean, 1 with findings. Writes nothing.
int RunPolicyCheck(bool json);

}  // namespace popctl

#endif  // ZPOPCTRL_TOOLS_POPCTL_COMMANDS_H_
