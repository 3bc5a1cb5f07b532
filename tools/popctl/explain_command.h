#ifndef ZPOPCTRL_TOOLS_POPCTL_EXPLAIN_COMMAND_H_
#define ZPOPCTRL_TOOLS_POPCTL_EXPLAIN_COMMAND_H_

#include <CLI/CLI.hpp>

namespace popctl {

// Adds "explain CATEGORY [POPNAME]".
void AddExplainCommand(CLI::App& app);

}  // namespace popctl

#endif  // ZPOPCTRL_TOOLS_POPCTL_EXPLAIN_COMMAND_H_
