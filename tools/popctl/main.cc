// popctl: a command-line host of the pop-control module.
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "commands.h"

namespace {

constexpr char kExitCodes[] =
    "Exit codes:\n"
    "  0  done: allowed (can-show, can-show-ex, explain), clean (policy check)\n"
    "  1  refused (can-show, can-show-ex, explain), findings (policy check), or the\n"
    "     command could not do what it says (show failed, no records, bad container)\n"
    "  2  usage error, or the module or a file it needs cannot be had";

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"popctl: ask, show and withdraw pops through the pop-control module, and "
               "inspect what the module keeps in this folder"};
  app.set_version_flag("--version", "popctl " ZPC_VERSION);
  app.footer(kExitCodes);
  app.require_subcommand(0, 1);
  popctl::AddCommands(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // CLI11's own codes (105 and up) mean nothing to a script; a usage
    // error is 2, as for any Unix tool.
    app.exit(e);
    return 2;
  }
  if (app.get_subcommands().empty()) return popctl::RunInfo();
  return popctl::ExitCode();
}
