/*
 * Formats and writes what popctl prints. Error lines go straight to stderr, while JsonWriter
 * gathers its document in out_ and puts it on stdout in one Print. FinishOutput belongs after the
 * last write, since only then can it tell whether all the output got out.
 */
#include "output.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "platform/clock.h"
#include "platform/portable/utf.h"

namespace popctl {

void PrintError(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::fputs("popctl: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
}

int FinishOutput(int code) {
  // Cleared so that an old errno is not given as the reason. If an earlier write failed and this
  // flush succeeds, errno can stay 0; ferror still tells of the failure, and the message goes out
  // without a reason.
  errno = 0;
  std::cout.flush();  // the parser's help and version go there (through stdout)
  const bool flushed = std::fflush(stdout) == 0;
  const int error = errno;
  if (flushed && !std::ferror(stdout) && std::cout.good()) return code;
  // Said once, however many writes failed before.
  if (error != 0) {
    PrintError("cannot write the output: %s", std::strerror(error));
  } else {
    PrintError("cannot write the output");
  }
  return code == 0 ? 1 : code;
}

std::string Printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      // The cast matters where char is signed: bytes of 0x80 and up would be negative there, count
      // as below 0x20 and break UTF-8 text. 0x1B becomes \x1B. A backslash is not doubled, so the
      // result cannot be turned back without doubt.
      out += "\\t";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

JsonWriter& JsonWriter::Key(std::string_view name) {
  BeforeValue();
  AppendQuoted(name);
  out_ += ": ";
  // Makes the next BeforeValue add nothing, so the value stays on the key's line.
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view utf8) {
  BeforeValue();
  AppendQuoted(utf8);
  return *this;
}

void JsonWriter::AppendQuoted(std::string_view utf8) {
  // Through UTF-16 and back: bytes that are not UTF-8 come out as U+FFFD,
  // so the document is always valid text.
  const std::string text = popCtrl::platform::Utf16ToUtf8(popCtrl::platform::Utf8ToUtf16(utf8));
  out_ += '"';
  for (const char c : text) {
    switch (c) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\r':
        out_ += "\\r";
        break;
      case '\t':
        out_ += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
          out_ += escape;
        } else {
          out_ += c;
        }
    }
  }
  out_ += '"';
}

JsonWriter& JsonWriter::String(const std::u16string& text) {
  return String(std::string_view(popCtrl::platform::Utf16ToUtf8(text)));
}

JsonWriter& JsonWriter::Int(int64_t value) {
  BeforeValue();
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::Open(char bracket) {
  // Runs before the push, so the container counts as an item of its parent and is indented at the
  // parent's level.
  BeforeValue();
  out_ += bracket;
  has_items_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::Close(char bracket) {
  const bool had_items = has_items_.back();
  // Popped before NewLine, so the closing bracket lines up with the line that opened the
  // container. An empty container closes on the same line, as "[]". Without a matching Open,
  // has_items_ would be empty here and back() undefined.
  has_items_.pop_back();
  if (had_items) NewLine();
  out_ += bracket;
  return *this;
}

void JsonWriter::BeforeValue() {
  if (after_key_) {  // the value of the key just written
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;  // the document itself
  // The first item in a container gets only the line break; later ones get a comma before it.
  if (has_items_.back()) out_ += ',';
  has_items_.back() = true;
  NewLine();
}

void JsonWriter::NewLine() {
  out_ += '\n';
  out_.append(2 * has_items_.size(), ' ');
}

void JsonWriter::Print() const { std::printf("%s\n", out_.c_str()); }

const char* ReadingName(popCtrl::IniLoadResult load) {
  using popCtrl::IniLoadResult;
  switch (load) {
    case IniLoadResult::kLoaded:
      return "loaded";
    case IniLoadResult::kIncomplete:
      return "incomplete";
    case IniLoadResult::kMissing:
      return "missing";
    case IniLoadResult::kTooLarge:
      return "too large";
    default:
      return "unreadable";
  }
}

std::string LocalTimeText(uint32_t seconds) {
  popCtrl::platform::CalendarTime t;
  if (!popCtrl::platform::ToLocalCalendar(seconds, &t)) return std::string();
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

std::string TimeWithLocal(uint32_t seconds, bool raw) {
  std::string text = std::to_string(seconds);
  // An empty local text stands for raw, for 0 and for a failed conversion alike, so one test below
  // covers all three.
  const std::string local = raw || seconds == 0 ? std::string() : LocalTimeText(seconds);
  if (!local.empty()) text += " (" + local + ")";
  return text;
}

}  // namespace popctl
