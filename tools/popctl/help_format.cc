/*
 * Lays out help pages as indented entries, with each description wrapped in a column beside its
 * name. The formatter's overrides take names and descriptions from the parser's objects and pass
 * them through Wrap, mostly by way of Entry and EntryAt. AddExample fills a map shared by the
 * whole process, and make_footer reads it by walking down the command tree, so an example must be
 * registered before the page that should show it is built.
 */
#include "help_format.h"

#include <map>
#include <vector>

namespace popctl {

namespace {

// Example command lines by command, in the order given.
std::map<const CLI::App*, std::vector<std::string>>& Examples() {
  // Created at the first call and never deleted, so no destructor takes the map away while the
  // program exits.
  static auto* examples = new std::map<const CLI::App*, std::vector<std::string>>();
  return *examples;
}

// Every example of the command and of the commands below it, in the order
// the commands were added.
void CollectExamples(const CLI::App* command, std::vector<std::string>* out) {
  // Looked up with find, as operator[] would add an empty entry for a command without examples.
  const auto found = Examples().find(command);
  if (found != Examples().end())
    out->insert(out->end(), found->second.begin(), found->second.end());
  // The empty filter makes the parser return the added subcommands; the overload without an
  // argument returns those parsed on the command line.
  for (const CLI::App* sub : command->get_subcommands({})) CollectExamples(sub, out);
}

struct Row {
  const char* name;
  const char* text;
};

const Row kEnvironment[] = {
    {"ZPOPCTRL_DATA_ROOT",
     "the data root, an absolute folder (--root overrides it); without either, "
     "popctl's own folder"},
    {"ZPOPCTRL_HKLM",
     "the registry hive file (default /etc/zpopctrl/hklm.reg; on Windows the "
     "registry itself)"},
    {"ZPOPCTRL_SESSION_DIR",
     "the session folder of the named events, an absolute folder (on Windows it "
     "names a private event namespace)"},
};

const Row kExitCodes[] = {
    {"0", "done: allowed, clean, healthy"},
    {"1",
     "refused (can-show, can-show-ex, explain, show), findings (policy check), "
     "degraded (info), or not done: no records or event record, a day file of a "
     "report not read whole, a data root that is not there, a bad container, "
     "output that could not be written"},
    {"2",
     "a usage error (an unknown command or option, an invalid pop name, a "
     "relative folder variable), or the module or a file a command needs cannot "
     "be had"},
};

std::string Blanks(size_t n) { return std::string(n, ' '); }

// "  name   text", text wrapped at column.
std::string EntryAt(const std::string& name, const std::string& text, size_t column) {
  std::string line = "  " + name;
  // At least one blank must stand between name and text. With column 26, a name of 23 characters
  // still fits (2 + 23 + 1 = 26); one of 24 stays alone on its line and the text starts on the
  // next.
  if (line.size() + 1 > column) {
    line += "\n" + Blanks(column);
  } else {
    line += Blanks(column - line.size());
  }
  return line + Wrap(text, column, column) + "\n";
}

}  // namespace

// Goes through the text paragraph by paragraph and places whole words, with column counting what
// the current line already holds. Runs of blanks shrink to one. An empty text gives an empty
// result, and a text ending in a newline gives a last line of indent alone.
std::string Wrap(std::string_view text, size_t first_indent, size_t indent) {
  std::string out;
  size_t column = first_indent;
  bool line_empty = true;  // nothing written on the current line yet
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (start > 0) {
      out += "\n" + Blanks(indent);
      column = indent;
      line_empty = true;
    }
    const std::string_view paragraph = text.substr(start, end - start);
    for (size_t pos = 0; pos < paragraph.size();) {
      if (paragraph[pos] == ' ') {
        ++pos;
        continue;
      }
      size_t word_end = paragraph.find(' ', pos);
      if (word_end == std::string_view::npos) word_end = paragraph.size();
      const std::string_view word = paragraph.substr(pos, word_end - pos);
      // The 1 is the blank before the word: at column 74 a word of 5 reaches exactly 80 and stays,
      // one of 6 moves down. A word too long for any line is written whole, past the width, since
      // line_empty stops a second break.
      if (!line_empty && column + 1 + word.size() > kHelpWidth) {
        out += "\n" + Blanks(indent);
        column = indent;
        line_empty = true;
      }
      if (!line_empty) {
        out += ' ';
        ++column;
      }
      out.append(word);
      column += word.size();
      line_empty = false;
      pos = word_end;
    }
    start = end + 1;
  }
  return out;
}

void AddExample(CLI::App* command, std::string example) {
  Examples()[command].push_back(std::move(example));
}

std::string HelpFormatter::Entry(const std::string& name, const std::string& text) const {
  return EntryAt(name, text, column_width_);
}

std::string HelpFormatter::make_description(const CLI::App* app) const {
  const std::string description = app->get_description();
  return description.empty() ? std::string() : Wrap(description, 0, 0) + "\n";
}

std::string HelpFormatter::make_usage(const CLI::App* app, std::string name) const {
  std::string usage = CLI::Formatter::make_usage(app, std::move(name));
  // A newline left at the end would count as one more paragraph and add a line of seven blanks.
  if (!usage.empty() && usage.back() == '\n') usage.pop_back();
  return Wrap(usage, 0, 7) + "\n";
}

std::string HelpFormatter::make_option(const CLI::Option* option, bool is_positional) const {
  return Entry(make_option_name(option, is_positional) + make_option_opts(option),
               make_option_desc(option));
}

std::string HelpFormatter::make_subcommand(const CLI::App* command) const {
  return Entry(command->get_display_name(), command->get_description());
}

std::string HelpFormatter::make_footer(const CLI::App* app) const {
  std::string out;
  std::vector<std::string> examples;
  CollectExamples(app, &examples);
  if (!examples.empty()) {
    out += examples.size() == 1 ? "Example:\n" : "Examples:\n";
    // The first line follows the two blanks written here; continued lines are indented by four,
    // which sets them apart from the next example.
    for (const std::string& example : examples) out += "  " + Wrap(example, 2, 4) + "\n";
  }
  // The program's own page says these once; a command's page does not
  // repeat them.
  if (app->get_parent() == nullptr) {
    out += "\nEnvironment:\n";
    for (const Row& row : kEnvironment) out += Entry(row.name, row.text);
    out += "\nExit codes:\n";
    // Codes are one digit, so their text starts at column 6 and not at the wide column of the
    // other entries.
    for (const Row& row : kExitCodes) out += EntryAt(row.name, row.text, 6);
  }
  return out;
}

}  // namespace popctl
