// The parser of DvJson texts: builds a tree of values (dvjson.h) from UTF-16
// text by recursive descent, one Reader per attempt of Document::Parse.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "support/dvjson.h"

namespace DvJson {

namespace {

bool IsJsonWhitespace(char16_t c) { return c == u'\t' || c == u'\n' || c == u'\r' || c == u' '; }

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

int32_t ClampToInt32(size_t n) {
  return n > static_cast<size_t>(std::numeric_limits<int32_t>::max())
             ? std::numeric_limits<int32_t>::max()
             : static_cast<int32_t>(n);
}

// One pass over one text: the cursor, the nesting depth and the last error
// recorded. Each Read* reads its value's text at the cursor and advances it.
// On failure an error may have been recorded; not every failure records one
// (a literal or a number that does not start here fails silently).
class Reader {
 public:
  explicit Reader(std::u16string_view text) : text_(text), remaining_(text.size()) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // A value of the given kind with the given container; null on failure, and
  // for kKindNone.
  std::unique_ptr<Value> Read(ValueKind kind, Value* parent);

  size_t position() const { return position_; }
  const Error& error() const { return error_; }

 private:
  enum class Opened { kElements, kEmpty, kFailed };
  enum class AfterElement { kNext, kClosed, kFailed };

  // Keeps the nesting depth balanced on every exit of a container's Read.
  class DepthGuard {
   public:
    explicit DepthGuard(Reader& reader) : reader_(reader) { ++reader_.depth_; }
    ~DepthGuard() { --reader_.depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

   private:
    Reader& reader_;
  };

  bool AtEnd() const { return remaining_ == 0; }
  // True when at most one unit is left: the openers of containers and strings
  // refuse to start on the last character.
  bool AtLastOrEnd() const { return remaining_ <= 1; }
  char16_t Peek() const { return text_[position_]; }  // only when !AtEnd()
  bool PeekIs(char16_t c) const { return remaining_ != 0 && text_[position_] == c; }
  // True when the next units are `literal`; does not move.
  bool LookingAt(std::u16string_view literal) const {
    return remaining_ >= literal.size() && text_.substr(position_, literal.size()) == literal;
  }
  void Advance(size_t n = 1) {
    position_ += n;
    remaining_ -= n;
  }
  // Skips TAB, LF, CR and SPACE; stops at the end of the text.
  void SkipWhitespace() {
    while (remaining_ != 0 && IsJsonWhitespace(text_[position_])) Advance();
  }
  // Records `code` at the current position.
  void Record(ErrorCode code) { RecordAt(code, position_); }
  void RecordAt(ErrorCode code, size_t position);

  bool ReadNull();
  bool ReadBool(int32_t* value);
  bool ReadLong(int32_t* value);
  // A quoted string with its escapes (also member names). Skips whitespace
  // first.
  bool ReadText(std::u16string* out);
  bool ReadArray(ValueArray* array);
  bool ReadObject(ValueObject* object);

  // The kind that the next character starts, after whitespace. Containers
  // past the nesting bound start nothing, which the caller reports as
  // ErrValue.
  ValueKind DispatchKind();
  // The next element of `container`. Null after recording an error: the
  // element's own, or ErrValue when none could start or it failed silently.
  std::unique_ptr<Value> ReadElement(Value* container);
  // A container's opening bracket, after whitespace (code when it is not
  // there, or is the last unit), and whether the closing one follows at once.
  Opened ReadOpener(char16_t opener, char16_t closer, ErrorCode code);
  // After an element: the closing bracket ends the container, "," goes on,
  // anything else is ErrSeparator.
  AfterElement ReadSeparator(char16_t closer);

  std::u16string_view text_;  // the whole text, not owned
  size_t position_ = 0;       // index of the next unit
  size_t remaining_;          // units from position_ to the end
  Error error_;               // the last error recorded
  int32_t depth_ = 0;         // containers open around the cursor
};

void Reader::RecordAt(ErrorCode code, size_t position) {
  size_t line = 1;
  size_t line_start = 0;  // index just after the last LF before position
  for (size_t i = 0; i < position && i < text_.size(); ++i) {
    if (text_[i] == u'\n') {
      ++line;
      line_start = i + 1;
    }
  }
  error_.code = code;
  error_.line = ClampToInt32(line);
  error_.column = ClampToInt32(position - line_start + 1);
}

std::unique_ptr<Value> Reader::Read(ValueKind kind, Value* parent) {
  switch (kind) {
    case kKindNull:
      if (ReadNull()) return std::make_unique<ValueNull>(parent);
      break;
    case kKindBool: {
      int32_t word = 0;
      if (ReadBool(&word)) return std::make_unique<ValueBool>(parent, word);
      break;
    }
    case kKindLong: {
      int32_t number = 0;
      if (ReadLong(&number)) return std::make_unique<ValueLong>(parent, number);
      break;
    }
    case kKindString: {
      std::u16string text;
      if (ReadText(&text)) return std::make_unique<ValueString>(parent, std::move(text));
      break;
    }
    case kKindArray: {
      auto array = std::make_unique<ValueArray>(parent);
      if (ReadArray(array.get())) return array;
      break;
    }
    case kKindObject: {
      auto object = std::make_unique<ValueObject>(parent);
      if (ReadObject(object.get())) return object;
      break;
    }
    case kKindNone:
      break;
  }
  return nullptr;
}

bool Reader::ReadNull() {
  // The unit after the literal is not examined: the container decides.
  if (!LookingAt(u"null")) return false;
  Advance(4);
  return true;
}

bool Reader::ReadBool(int32_t* value) {
  if (LookingAt(u"true")) {
    *value = 1;
    Advance(4);
    return true;
  }
  if (LookingAt(u"false")) {
    *value = 0;
    Advance(5);
    return true;
  }
  return false;
}

bool Reader::ReadLong(int32_t* value) {
  bool negative = false;
  if (PeekIs(u'-')) {
    negative = true;
    Advance();
    if (AtEnd()) {
      Record(ErrNumberEnd);
      return false;
    }
  }
  // Unsigned arithmetic gives the wrap-around modulo 2^32 without overflow.
  uint32_t accumulated = 0;
  bool any_digit = false;
  while (!AtEnd() && Peek() >= u'0' && Peek() <= u'9') {
    accumulated = accumulated * 10u + static_cast<uint32_t>(Peek() - u'0');
    any_digit = true;
    Advance();
  }
  if (!any_digit) return false;
  if (negative) accumulated = 0u - accumulated;
  *value = static_cast<int32_t>(accumulated);
  return true;
}

bool Reader::ReadText(std::u16string* out) {
  SkipWhitespace();
  if (AtLastOrEnd() || Peek() != u'"') {
    Record(ErrStringOpen);
    return false;
  }
  Advance();
  out->clear();
  while (!AtEnd()) {
    const char16_t c = Peek();
    if (c == u'"') {
      Advance();
      return true;
    }
    if (c != u'\\') {
      out->push_back(c);
      Advance();
      continue;
    }
    Advance();
    if (AtEnd()) break;  // a backslash as the last unit: unterminated
    const size_t letter = position_;
    char16_t unit;
    switch (Peek()) {
      case u'"':
      case u'\\':
      case u'/':
        unit = Peek();
        break;
      case u'b':
        unit = 0x08;
        break;
      case u'f':
        unit = 0x0C;
        break;
      case u'n':
        unit = 0x0A;
        break;
      case u'r':
        unit = 0x0D;
        break;
      case u't':
        unit = 0x09;
        break;
      case u'u': {
        uint32_t code = 0;
        bool valid = remaining_ >= 5;
        for (size_t i = 1; valid && i <= 4; ++i) {
          const int digit = HexDigit(text_[letter + i]);
          valid = digit >= 0;
          code = code * 16u + static_cast<uint32_t>(digit);
        }
        // A zero unit would end the text early for every NUL-terminated user.
        if (!valid || code == 0) {
          RecordAt(ErrEscape, letter);
          return false;
        }
        unit = static_cast<char16_t>(code);
        Advance(4);
        break;
      }
      default:
        RecordAt(ErrEscape, letter);
        return false;
    }
    out->push_back(unit);
    Advance();
  }
  Record(ErrStringClose);
  return false;
}

ValueKind Reader::DispatchKind() {
  SkipWhitespace();
  if (AtEnd()) return kKindNone;
  const char16_t c = Peek();
  if (c == u'"') return kKindString;
  if (c == u'-' || (c >= u'0' && c <= u'9')) return kKindLong;
  if (c == u't' || c == u'f') return kKindBool;
  if (c == u'n') return kKindNull;
  if (c == u'[' || c == u'{') {
    if (depth_ >= kMaxNestingDepth) return kKindNone;
    return c == u'[' ? kKindArray : kKindObject;
  }
  return kKindNone;
}

std::unique_ptr<Value> Reader::ReadElement(Value* container) {
  std::unique_ptr<Value> value = Read(DispatchKind(), container);
  if (value) return value;
  if (!error_.recorded()) Record(ErrValue);
  return nullptr;
}

Reader::AfterElement Reader::ReadSeparator(char16_t closer) {
  SkipWhitespace();
  if (PeekIs(closer)) {
    Advance();
    return AfterElement::kClosed;
  }
  if (PeekIs(u',')) {
    Advance();
    return AfterElement::kNext;
  }
  Record(ErrSeparator);
  return AfterElement::kFailed;
}

Reader::Opened Reader::ReadOpener(char16_t opener, char16_t closer, ErrorCode code) {
  SkipWhitespace();
  if (AtLastOrEnd() || Peek() != opener) {
    Record(code);
    return Opened::kFailed;
  }
  Advance();
  SkipWhitespace();
  if (PeekIs(closer)) {
    Advance();
    return Opened::kEmpty;
  }
  return Opened::kElements;
}

bool Reader::ReadArray(ValueArray* array) {
  const Opened opened = ReadOpener(u'[', u']', ErrArrayOpen);
  if (opened != Opened::kElements) return opened == Opened::kEmpty;
  DepthGuard depth(*this);
  for (;;) {
    std::unique_ptr<Value> element = ReadElement(array);
    if (!element) return false;
    array->Append(std::move(element));
    switch (ReadSeparator(u']')) {
      case AfterElement::kClosed:
        return true;
      case AfterElement::kFailed:
        return false;
      case AfterElement::kNext:
        break;
    }
  }
}

bool Reader::ReadObject(ValueObject* object) {
  const Opened opened = ReadOpener(u'{', u'}', ErrObjectOpen);
  if (opened != Opened::kElements) return opened == Opened::kEmpty;
  DepthGuard depth(*this);
  std::u16string name;
  if (!ReadText(&name)) return false;
  for (;;) {
    SkipWhitespace();
    if (AtLastOrEnd() || Peek() != u':') {
      Record(ErrColon);
      return false;
    }
    Advance();
    std::unique_ptr<Value> member = ReadElement(object);
    if (!member) return false;
    object->Insert(name, std::move(member));
    switch (ReadSeparator(u'}')) {
      case AfterElement::kClosed:
        return true;
      case AfterElement::kFailed:
        return false;
      case AfterElement::kNext:
        if (!ReadText(&name)) return false;
        break;
    }
  }
}

}  // namespace

bool Document::Parse(const char16_t* text) {
  // The copy keeps the text alive and unchanged for the whole parse.
  const std::u16string copy = text == nullptr ? std::u16string() : std::u16string(text);
  static constexpr ValueKind kAttempts[] = {kKindBool, kKindLong, kKindString, kKindArray,
                                            kKindObject};
  for (ValueKind kind : kAttempts) {
    if (ParseValue(kind, copy)) return true;
  }
  return false;
}

bool Document::ParseValue(ValueKind kind, std::u16string_view text, size_t* end) {
  Clear();
  Reader reader(text);
  std::unique_ptr<Value> root = reader.Read(kind, nullptr);
  if (!root) {
    error_ = reader.error();
    return false;
  }
  error_.Reset();
  value_ = root.release();
  if (end != nullptr) *end = reader.position();
  return true;
}

}  // namespace DvJson
