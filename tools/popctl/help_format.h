// popctl's --help: the parser's layout, wrapped to 80 columns, with an
// example per command; the whole program's page also lists every example,
// the environment variables and the exit codes, once each.
#ifndef ZPOPCTRL_TOOLS_POPCTL_HELP_FORMAT_H_
#define ZPOPCTRL_TOOLS_POPCTL_HELP_FORMAT_H_

#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

namespace popctl {

constexpr size_t kHelpWidth = 80;

class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter() { column_width(26); }

  std::string make_description(const CLI::App* app) const override;
  std::string make_usage(const CLI::App* app, std::string name) const override;
  std::string make_option(const CLI::Option* option, bool is_positional) const override;
  std::string make_subcommand(const CLI::App* command) const override;
  std::string make_footer(const CLI::App* app) const override;

 private:
  // "  name   text", text wrapped at the description column.
  std::string Entry(const std::string& name, const std::string& text) const;
};

// Adds an example command line to the command's help and to those of the
// commands above it; call in the order they should appear.
void AddExample(CLI::App* command, std::string example);

// The text wrapped at kHelpWidth: the first line after first_indent
// columns already taken, the rest indented by indent blanks. Each line of
// the text is a paragraph of its own.
std::string Wrap(std::string_view text, size_t first_indent, size_t indent);

}  // namespace popctl

#endif  // ZPOPCTRL_TOOLS_POPCTL_HELP_FORMAT_H_
