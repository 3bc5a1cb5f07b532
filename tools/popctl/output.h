// What popctl prints: its error lines, JSON documents and times.
#ifndef ZPOPCTRL_TOOLS_POPCTL_OUTPUT_H_
#define ZPOPCTRL_TOOLS_POPCTL_OUTPUT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "store/ini_wrap.h"

namespace popctl {

#if defined(__MINGW32__)
#define POPCTL_PRINTF_FORMAT __attribute__((format(gnu_printf, 1, 2)))  // mingw's C++ stdio
#else
#define POPCTL_PRINTF_FORMAT __attribute__((format(printf, 1, 2)))
#endif

// Prints "popctl: " and the formatted text as one line on stderr.
void PrintError(const char* format, ...) POPCTL_PRINTF_FORMAT;

// The exit code for code once popctl's output is written: stdout is flushed,
// and a write that failed (a full disk, a closed pipe) is said on stderr and
// makes a success exit 1.
int FinishOutput(int code);

// The text with its control characters written as escapes (\n, \t,
// \x01), so that a name given on the command line stays on one line.
std::string Printable(std::string_view text);

// A JSON document written as it goes, indented two blanks a level. Texts are
// UTF-8 (bytes that are not become U+FFFD), numbers are integers. The
// writer trusts its caller to pair Begin and End and to give each member of
// an object a Key first.
class JsonWriter {
 public:
  JsonWriter& BeginObject() { return Open('{'); }
  JsonWriter& EndObject() { return Close('}'); }
  JsonWriter& BeginArray() { return Open('['); }
  JsonWriter& EndArray() { return Close(']'); }
  JsonWriter& Key(std::string_view name);
  JsonWriter& String(std::string_view utf8);
  JsonWriter& String(const std::u16string& text);
  JsonWriter& Int(int64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

  // Key then the value, for the common case.
  template <class T>
  JsonWriter& Member(std::string_view name, const T& value) {
    Key(name);
    return Value(value);
  }
  JsonWriter& MemberNull(std::string_view name) { return Key(name).Null(); }

  // Prints the document and a line end on stdout.
  void Print() const;
  const std::string& text() const { return out_; }

 private:
  JsonWriter& Value(bool value) { return Bool(value); }
  JsonWriter& Value(const char* value) { return String(std::string_view(value)); }
  JsonWriter& Value(const std::string& value) { return String(std::string_view(value)); }
  JsonWriter& Value(const std::u16string& value) { return String(value); }
  template <class T>
  JsonWriter& Value(T value) {
    static_assert(std::is_integral_v<T>, "numbers are integers");
    return Int(static_cast<int64_t>(value));
  }
  JsonWriter& Open(char bracket);
  JsonWriter& Close(char bracket);
  // Before a value: the separator and the line break its place needs.
  void BeforeValue();
  void AppendQuoted(std::string_view utf8);
  void NewLine();

  std::string out_;
  std::vector<bool> has_items_;  // per open container: an item was written
  bool after_key_ = false;       // a key was written and waits for its value
};

// How a file was read, in the words of the JSON documents: "loaded",
// "incomplete" (reading stopped at a line), "missing", "too large",
// "unreadable".
const char* ReadingName(popCtrl::IniLoadResult load);

// "2026-12-25 14:37:47": the time (seconds since 1970, as the files keep
// them, low 32 bits) in local time; empty when it cannot be broken down.
std::string LocalTimeText(uint32_t seconds);

// "1798209467 (2026-12-25 14:37:47)", or the number alone when raw is set,
// for 0 (no time), and when the local time cannot be had.
std::string TimeWithLocal(uint32_t seconds, bool raw);

}  // namespace popctl

#endif  // ZPOPCTRL_TOOLS_POPCTL_OUTPUT_H_
