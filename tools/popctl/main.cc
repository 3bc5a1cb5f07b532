// popctl: a command-line host of the pop-control module.
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "commands.h"

int main(int argc, char** argv) {
  CLI::App app{"popctl: ask, show and withdraw pops through the pop-control module"};
  app.require_subcommand(0, 1);
  popctl::AddCommands(app);
  CLI11_PARSE(app, argc, argv);
  if (app.get_subcommands().empty()) return popctl::RunInfo();
  return popctl::ExitCode();
}
