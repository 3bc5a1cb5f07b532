// popctl: a command-line host of the pop-control module.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "platform/process.h"
#include "platform/utf.h"

namespace {

constexpr char kExitCodes[] =
    "Exit codes:\n"
    "  0  done: allowed (can-show, can-show-ex, explain), clean (policy check)\n"
    "  1  refused (can-show, can-show-ex, explain), findings (policy check), or the\n"
    "     command could not do what it says (show failed, no records, bad container)\n"
    "  2  usage error, or the module or a file it needs cannot be had";

}  // namespace

// Everything popctl takes and prints is UTF-8.
int Main(std::vector<std::string> args) {
  popCtrl::platform::WriteStandardStreamsAsBytes();
  CLI::App app{"popctl: ask, show and withdraw pops through the pop-control module, and "
               "inspect what the module keeps in this folder"};
  app.set_version_flag("--version", std::string(),
                       "Print popctl's version and the path and version of the module it loads");
  app.footer(kExitCodes);
  app.require_subcommand(0, 1);
  popctl::AddCommands(app);
  try {
    app.name(args.at(0));                    // as the usage lines name it
    std::reverse(args.begin(), args.end());  // CLI11 takes them last first
    args.pop_back();                         // the program
    app.parse(args);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion&) {
    return popctl::RunVersion();
  } catch (const CLI::ParseError& e) {
    // CLI11's own codes (105 and up) mean nothing to a script; a usage
    // error is 2, as for any Unix tool.
    app.exit(e);
    return 2;
  }
  if (app.get_subcommands().empty()) return popctl::RunInfo();
  return popctl::ExitCode();
}

#if defined(_WIN32)
// Windows hands main its arguments in the ANSI code page; wmain gets them as
// they were given.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i)
    args.push_back(popCtrl::platform::Utf16ToUtf8(reinterpret_cast<const char16_t*>(argv[i])));
  return Main(std::move(args));
}
#else
int main(int argc, char** argv) { return Main(std::vector<std::string>(argv, argv + argc)); }
#endif
