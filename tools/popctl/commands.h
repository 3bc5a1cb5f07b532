#ifndef ZPOPCTRL_TOOLS_POPCTL_COMMANDS_H_
#define ZPOPCTRL_TOOLS_POPCTL_COMMANDS_H_

#include <functional>
#include <string>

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

// The exit code of a command that has no body of its own (0).
int ExitCode();

// A UTC day given as "YYYYMMDD" or "YYYY-MM-DD", as "YYYYMMDD"; empty when it
// is neither or no such day.
std::u16string DayArgument(const std::string& text);

// Loads the module and prints its classes and interfaces and the host's
// folders: 0 when all is well, 1 when the module or the host's environment
// is degraded (each reason on stderr), 2 when the module cannot be loaded.
int RunInfo(bool json);

// Prints popctl's version, and the path and version of the module it loads
// (2 when it cannot load one).
int RunVersion();

// Checks the two policy files as the module reads them; prints one finding a
// line. 0 when clean, 1 with findings. Writes nothing.
int RunPolicyCheck(bool json);

}  // namespace popctl

#endif  // ZPOPCTRL_TOOLS_POPCTL_COMMANDS_H_
