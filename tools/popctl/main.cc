// popctl: a command-line host of the pop-control module.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "help_format.h"
#include "host_folders.h"
#include "output.h"
#include "platform/process.h"
#include "platform/portable/utf.h"

namespace {

// The edit distance of a and b (insertions, deletions, substitutions).
size_t Distance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The command the word is nearest to.
std::string NearestCommand(const CLI::App& app, const std::string& word) {
  std::string nearest;
  size_t best = static_cast<size_t>(-1);
  for (const CLI::App* command : app.get_subcommands({})) {
    const size_t d = Distance(word, command->get_name());
    if (d < best) {
      best = d;
      nearest = command->get_name();
    }
  }
  return nearest;
}

// "popctl can-show": the program and the commands given before the error.
std::string CommandPath(const CLI::App& app) {
  std::string path = app.get_name();
  for (const CLI::App* command = &app;;) {
    const std::vector<const CLI::App*> given =
        command->get_subcommands([](const CLI::App* sub) { return sub->parsed(); });
    if (given.empty()) return path;
    command = given.front();
    path += " " + command->get_name();
  }
}

// Every error starts with "popctl: " and names where to read more; a word
// that is no command gets the nearest one.
void ReportParseError(const CLI::App& app, const CLI::ParseError& e) {
  const std::string path = CommandPath(app);
  const bool top = path == app.get_name();
  if (top && dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
    for (const std::string& word : app.remaining()) {
      if (word.empty() || word[0] == '-') continue;
      popctl::PrintError("unknown command \"%s\": the nearest is \"%s\" (popctl --help lists them)",
                         word.c_str(), NearestCommand(app, word).c_str());
      return;
    }
  }
  std::string what = e.what();
  if (!top) what = path.substr(app.get_name().size() + 1) + ": " + what;
  popctl::PrintError("%s (see %s --help)", what.c_str(), path.c_str());
}

}  // namespace

// Everything popctl takes and prints is UTF-8.
int Main(std::vector<std::string> args) {
  popCtrl::platform::WriteStandardStreamsAsBytes();
  CLI::App app{
      "popctl: ask, show and withdraw pops through the pop-control module, and inspect "
      "what the module keeps for a host's data root"};
  app.formatter(std::make_shared<popctl::HelpFormatter>());
  app.set_version_flag("--version", std::string(),
                       "Print popctl's version and the path and version of the module it loads");
  app.require_subcommand(0, 1);
  // popctl's own options may also follow the command.
  app.fallthrough();
  static std::string root;
  auto* root_option =
      app.add_option("--root", root,
                     "The host's data root (absolute, or relative to the current folder); replaces "
                     "ZPOPCTRL_DATA_ROOT");
  root_option->type_name("DIR");
  popctl::AddCommands(app);
  // The help, the version: through stdout like all the rest, so that a
  // failed write is seen with its reason.
  auto print = [&app](const CLI::Error& e) {
    std::ostringstream out;
    const int code = app.exit(e, out);
    std::fputs(out.str().c_str(), stdout);
    return popctl::FinishOutput(code);
  };
  try {
    // As the usage lines name it: the file name, without the folder.
    const std::string& program = args.at(0);
    app.name(program.substr(program.find_last_of("/\\") + 1));
    std::reverse(args.begin(), args.end());  // CLI11 takes them last first
    args.pop_back();                         // the program
    app.parse(args);
  } catch (const CLI::CallForHelp& e) {
    return print(e);
  } catch (const CLI::CallForAllHelp& e) {
    return print(e);
  } catch (const CLI::CallForVersion&) {
    return popctl::FinishOutput(popctl::RunVersion());
  } catch (const CLI::ParseError& e) {
    // CLI11's own codes (105 and up) mean nothing to a script; a usage
    // error is 2, as for any Unix tool.
    ReportParseError(app, e);
    return 2;
  }
  if (root_option->count() > 0 && !popctl::ApplyRootOption(root)) return 2;
  int code = 0;
  if (const std::function<int()> command = popctl::GivenCommand(app)) {
    code = command();
  } else if (app.get_subcommands().empty()) {
    code = popctl::RunInfo(/*json=*/false);
  } else {
    code = popctl::ExitCode();
  }
  return popctl::FinishOutput(code);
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
