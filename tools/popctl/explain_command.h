#ifndef ZPOPCTRL_TOOLS_POPCTL_EXPLAIN_COMMAND_H_
#define ZPOPCTRL_TOOLS_POPCTL_EXPLAIN_COMMAND_H_

#include <cstdint>
#include <string>

#include <CLI/CLI.hpp>

#include "pop_name.h"

namespace popctl {

// Adds "explain CATEGORY [POPNAME]".
void AddExplainCommand(CLI::App& app);

// The name of a class of the user-quality detector ("Normal", "Vip2"...).
const char* UserClassName(int32_t quality);

// The first rule that refuses the pop as things stand, with its figures
// ("switch: category s=0, all pops s=1"); empty when every rule passes.
std::string RefusingRule(int32_t category, const PopName& name);

}  // namespace popctl

#endif  // ZPOPCTRL_TOOLS_POPCTL_EXPLAIN_COMMAND_H_
