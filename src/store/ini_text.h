// The text of an INI model: how a text is read into an IniTable, and the
// text a table is written as.
//
// Reading starts at the first '[' of the text and takes it line by line,
// each line ending at an LF (the loader has turned every CR into one). A
// line is trimmed of wide white space (the C library's test), then of
// spaces. A blank line is skipped. "[name]", name trimmed of spaces and not
// empty, makes name the section of the keys that follow. A line with '='
// stores the key before the first '=', without trailing spaces and not
// empty, with the value after it, without leading spaces. Any other line
// ends reading, and what came before stays. There is no comment syntax.
//
// Writing gives "[section]\r\nkey=value\r\n" lines in the table's order and
// nothing else: no blank lines, no spaces around '='.
#ifndef ZPOPCTRL_STORE_INI_TEXT_H_
#define ZPOPCTRL_STORE_INI_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "store/ini_table.h"

namespace popCtrl {

// What one parse did.
struct IniParse {
  // The text was read to its end; false when it has no '[' or a line ended
  // reading.
  bool whole = false;
  // Where the line that ended reading starts, in units of the text; npos
  // when none did.
  size_t stop = std::u16string::npos;
};

// Units that a parse appends behind the text it is given, besides the name
// of the section in force: a text with room for both (reserved) is taken
// over by an empty table without a copy.
constexpr size_t kIniParseExtraUnits = 194;

// Reads text, from its first '[' at start (text.find('[')), into table,
// adding to what the table holds. *section is the section in force before
// the first section line, and afterwards the one in force at the end.
IniParse ParseIniText(std::u16string text, size_t start, std::u16string* section, IniTable* table);
// ParseIniText one line at a time, without the block scans of plain lines:
// the same table and result, slower. The reference the fast parser is
// tested against.
IniParse ParseIniTextLineByLine(std::u16string text, size_t start, std::u16string* section,
                                IniTable* table);

// Replaces *out with the table's text. Keys of the empty section name (read
// before any header) are left out: no section line can name it.
void RenderIniText(const IniTable& table, std::u16string* out);

// Whether the lines RenderIniText writes for an entry, "[section]" and
// "key=value", read back as the same names and value. The names may be
// given as set or folded: folding changes nothing this looks at.
bool IniEntryReadsBack(std::u16string_view section, std::u16string_view key,
                       std::u16string_view value);

// How a parse takes one line, trimmed of wide white space (see above).
// The parsers and ScanIniText share the one classification.
enum class IniLineKind {
  kBlank,    // white space only: skipped
  kSection,  // "[name]": the keys below it go under name
  kKey,      // "key=value"
  kStop,     // anything else, "[ ]" and "=value" too: reading ends before it
};

// One line as ScanIniText reports it.
struct IniLine {
  uint32_t number = 0;  // the text's own line, from 1; CR, LF and CR LF each end one
  IniLineKind kind = IniLineKind::kBlank;
  // False for the line that ended reading and every line after it: the model
  // has none of them. Their kinds and parts say how they would have read.
  bool read = true;
  std::u16string_view text;   // the line without its line end; the first from its '[' on
  std::u16string_view name;   // kSection, kKey: the section's or key's name as written
  std::u16string section;     // folded: the name of a kSection line, else the one a key goes under
  std::u16string key;         // kKey: folded
  std::u16string_view value;  // kKey: as stored
};

struct IniScan {
  // Where the first '[' is: nothing before it is read. npos when there is
  // none and nothing is read at all.
  size_t first_bracket = std::u16string_view::npos;
  uint32_t stop_line = 0;  // the line that ended reading; 0 when none did
};

// Walks text as a parse reads it, line by line, and hands each line from the
// first '[' on to visit. The text is as DecodeIniFileBytes (ini_file.h) gives
// it without cr_to_lf, so that line numbers are the file's: CR LF is one line
// end here where a parse sees an extra empty line, which it skips.
IniScan ScanIniText(std::u16string_view text, const std::function<void(const IniLine&)>& visit);

// The line (from 1) of text that holds the unit at offset, counting CR, LF
// and CR LF as one line end each, as a text editor does.
uint32_t LineNumberAt(std::u16string_view text, size_t offset);

}  // namespace popCtrl

#endif  // ZPOPCTRL_STORE_INI_TEXT_H_
