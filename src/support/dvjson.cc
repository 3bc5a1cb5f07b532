#include "support/dvjson.h"

#include <cstdlib>
#include <limits>
#include <new>
#include <utility>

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

// The kind that the next character starts, after whitespace. Containers past
// the nesting bound start nothing, which the caller reports as ErrValue.
ValueKind DispatchKind(ParseState& state) {
  state.SkipWhitespace();
  if (state.AtEnd()) return kKindNone;
  const char16_t c = state.Peek();
  if (c == u'"') return kKindString;
  if (c == u'-' || (c >= u'0' && c <= u'9')) return kKindLong;
  if (c == u't' || c == u'f') return kKindBool;
  if (c == u'n') return kKindNull;
  if (c == u'[' || c == u'{') {
    if (state.depth() >= kMaxNestingDepth) return kKindNone;
    return c == u'[' ? kKindArray : kKindObject;
  }
  return kKindNone;
}

// Parses the next element of `container`. Null after recording an error:
// the element's own, or ErrValue when none could start or it failed silently.
std::unique_ptr<Value> ParseElement(ParseState& state, Value* container) {
  std::unique_ptr<Value> value = Value::Create(DispatchKind(state), container);
  if (value && value->Parse(state)) return value;
  if (!state.error().recorded()) state.Record(ErrValue);
  return nullptr;
}

enum class AfterElement { kNext, kClosed, kFailed };

// After an element: the closing bracket ends the container, "," goes on,
// anything else is ErrSeparator.
AfterElement ReadSeparator(ParseState& state, char16_t closer) {
  state.SkipWhitespace();
  if (state.PeekIs(closer)) {
    state.Advance();
    return AfterElement::kClosed;
  }
  if (state.PeekIs(u',')) {
    state.Advance();
    return AfterElement::kNext;
  }
  state.Record(ErrSeparator);
  return AfterElement::kFailed;
}

// Keeps the nesting depth balanced on every exit of a container's Parse.
class DepthGuard {
 public:
  explicit DepthGuard(ParseState& state) : state_(state) { state_.Enter(); }
  ~DepthGuard() { state_.Leave(); }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  ParseState& state_;
};

}  // namespace

// ---- ParseState ----

bool ParseState::LookingAt(std::u16string_view literal) const {
  return remaining_ >= literal.size() && text_.substr(position_, literal.size()) == literal;
}

void ParseState::SkipWhitespace() {
  while (remaining_ != 0 && IsJsonWhitespace(text_[position_])) Advance();
}

void ParseState::RecordAt(ErrorCode code, size_t position) {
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

// ---- Handle ----

Handle Handle::operator[](const std::u16string& name) {
  if (value_ == nullptr) return Handle();
  if (value_->kind() != kKindObject) {
    if (parent_ == nullptr || value_->slot_.where == Slot::kTop) return Handle();
    // Called on a value itself: the replacement below destroys *this, so
    // work on a copy of the handle.
    if (static_cast<const Handle*>(value_) == this) return Handle(*this)[name];
    // Put an empty object where the value was, in the same member entry or
    // at the same index, and let this handle designate it.
    auto object = std::make_unique<ValueObject>(parent_);
    Value* old = value_;
    object->slot_ = old->slot_;
    if (old->slot_.where == Slot::kMember) {
      old->slot_.member->second = object.get();
    } else {
      static_cast<ValueArray*>(parent_)->elements_[old->slot_.index] = object.get();
    }
    value_ = object.release();
    delete old;
  }
  auto* object = static_cast<ValueObject*>(value_);
  auto it = object->members_.find(name);
  if (it == object->members_.end()) {
    Value* member = object->Insert(name, std::make_unique<ValueNull>(object));
    return Handle(object, member);
  }
  return Handle(object, it->second);
}

// ---- Value ----

std::unique_ptr<Value> Value::Create(ValueKind kind, Value* parent) {
  switch (kind) {
    case kKindNull:
      return std::make_unique<ValueNull>(parent);
    case kKindBool:
      return std::make_unique<ValueBool>(parent);
    case kKindLong:
      return std::make_unique<ValueLong>(parent);
    case kKindString:
      return std::make_unique<ValueString>(parent);
    case kKindArray:
      return std::make_unique<ValueArray>(parent);
    case kKindObject:
      return std::make_unique<ValueObject>(parent);
    case kKindNone:
      break;
  }
  return nullptr;
}

bool ValueNull::Parse(ParseState& state) {
  // The unit after the literal is not examined: the container decides.
  if (!state.LookingAt(u"null")) return false;
  state.Advance(4);
  return true;
}

bool ValueBool::Parse(ParseState& state) {
  if (state.LookingAt(u"true")) {
    value_word_ = 1;
    state.Advance(4);
    return true;
  }
  if (state.LookingAt(u"false")) {
    value_word_ = 0;
    state.Advance(5);
    return true;
  }
  return false;
}

bool ValueLong::Parse(ParseState& state) {
  bool negative = false;
  if (state.PeekIs(u'-')) {
    negative = true;
    state.Advance();
    if (state.AtEnd()) {
      state.Record(ErrNumberEnd);
      return false;
    }
  }
  // Unsigned arithmetic gives the wrap-around modulo 2^32 without overflow.
  uint32_t accumulated = 0;
  bool any_digit = false;
  while (!state.AtEnd() && state.Peek() >= u'0' && state.Peek() <= u'9') {
    accumulated = accumulated * 10u + static_cast<uint32_t>(state.Peek() - u'0');
    any_digit = true;
    state.Advance();
  }
  if (!any_digit) return false;
  if (negative) accumulated = 0u - accumulated;
  number_ = static_cast<int32_t>(accumulated);
  return true;
}

bool ValueString::ParseText(ParseState& state, std::u16string* out) {
  state.SkipWhitespace();
  if (state.AtLastOrEnd() || state.Peek() != u'"') {
    state.Record(ErrStringOpen);
    return false;
  }
  state.Advance();
  out->clear();
  while (!state.AtEnd()) {
    const char16_t c = state.Peek();
    if (c == u'"') {
      state.Advance();
      return true;
    }
    if (c != u'\\') {
      out->push_back(c);
      state.Advance();
      continue;
    }
    state.Advance();
    if (state.AtEnd()) break;  // a backslash as the last unit: unterminated
    const size_t letter = state.position();
    char16_t unit;
    switch (state.Peek()) {
      case u'"':
      case u'\\':
      case u'/':
        unit = state.Peek();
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
        bool valid = state.remaining() >= 5;
        for (size_t i = 1; valid && i <= 4; ++i) {
          const int digit = HexDigit(state.text()[letter + i]);
          valid = digit >= 0;
          code = code * 16u + static_cast<uint32_t>(digit);
        }
        // A zero unit would end the text early for every NUL-terminated user.
        if (!valid || code == 0) {
          state.RecordAt(ErrEscape, letter);
          return false;
        }
        unit = static_cast<char16_t>(code);
        state.Advance(4);
        break;
      }
      default:
        state.RecordAt(ErrEscape, letter);
        return false;
    }
    out->push_back(unit);
    state.Advance();
  }
  state.Record(ErrStringClose);
  return false;
}

bool ValueString::Parse(ParseState& state) { return ParseText(state, &text_); }

// ---- ValueArray ----

ValueArray::~ValueArray() {
  for (uint32_t i = 0; i < count_; ++i) delete elements_[i];
  std::free(elements_);
}

void ValueArray::Reserve(uint32_t needed) {
  if (needed <= capacity_) return;
  uint32_t grown = capacity_ + 5u;
  if (grown < needed || grown < capacity_) grown = needed;
  // realloc lets the allocator extend a large block in place (by remapping
  // pages) instead of copying it at every step of 5.
  void* block = std::realloc(elements_, static_cast<size_t>(grown) * sizeof(Value*));
  if (block == nullptr) throw std::bad_alloc();
  elements_ = static_cast<Value**>(block);
  capacity_ = grown;
}

void ValueArray::Append(std::unique_ptr<Value> value) {
  if (count_ == std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
  Reserve(count_ + 1);
  value->slot_.where = Slot::kElement;
  value->slot_.index = count_;
  elements_[count_++] = value.release();
}

bool ValueArray::Parse(ParseState& state) {
  state.SkipWhitespace();
  if (state.AtLastOrEnd() || state.Peek() != u'[') {
    state.Record(ErrArrayOpen);
    return false;
  }
  state.Advance();
  state.SkipWhitespace();
  if (state.PeekIs(u']')) {
    state.Advance();
    return true;
  }
  DepthGuard depth(state);
  for (;;) {
    std::unique_ptr<Value> element = ParseElement(state, this);
    if (!element) return false;
    Append(std::move(element));
    switch (ReadSeparator(state, u']')) {
      case AfterElement::kClosed:
        return true;
      case AfterElement::kFailed:
        return false;
      case AfterElement::kNext:
        break;
    }
  }
}

// ---- ValueObject ----

ValueObject::~ValueObject() {
  for (auto& member : members_) delete member.second;
}

Value* ValueObject::Find(const std::u16string& name) const {
  auto it = members_.find(name);
  return it == members_.end() ? nullptr : it->second;
}

Value* ValueObject::Insert(const std::u16string& name, std::unique_ptr<Value> value) {
  auto it = members_.find(name);
  if (it == members_.end()) {
    it = members_.emplace(name, nullptr).first;
  } else {
    delete it->second;
    it->second = nullptr;
  }
  value->slot_.where = Slot::kMember;
  value->slot_.member = it;
  it->second = value.release();
  return it->second;
}

bool ValueObject::Parse(ParseState& state) {
  state.SkipWhitespace();
  if (state.AtLastOrEnd() || state.Peek() != u'{') {
    state.Record(ErrObjectOpen);
    return false;
  }
  state.Advance();
  state.SkipWhitespace();
  if (state.PeekIs(u'}')) {
    state.Advance();
    return true;
  }
  DepthGuard depth(state);
  std::u16string name;
  if (!ValueString::ParseText(state, &name)) return false;
  for (;;) {
    state.SkipWhitespace();
    if (state.AtLastOrEnd() || state.Peek() != u':') {
      state.Record(ErrColon);
      return false;
    }
    state.Advance();
    std::unique_ptr<Value> member = ParseElement(state, this);
    if (!member) return false;
    Insert(name, std::move(member));
    switch (ReadSeparator(state, u'}')) {
      case AfterElement::kClosed:
        return true;
      case AfterElement::kFailed:
        return false;
      case AfterElement::kNext:
        if (!ValueString::ParseText(state, &name)) return false;
        break;
    }
  }
}

// ---- Document ----

bool Document::Parse(const char16_t* text) {
  Clear();
  // The copy keeps the text alive and unchanged for the whole parse.
  const std::u16string copy = text == nullptr ? std::u16string() : std::u16string(text);
  error_.Reset();
  static constexpr ValueKind kAttempts[] = {kKindBool, kKindLong, kKindString, kKindArray,
                                            kKindObject};
  for (ValueKind kind : kAttempts) {
    ParseState state(copy);
    std::unique_ptr<Value> root = Value::Create(kind, nullptr);
    if (root->Parse(state)) {
      // Earlier attempts' errors say nothing about the value that parsed.
      error_.Reset();
      value_ = root.release();
      return true;
    }
    error_ = state.error();
  }
  return false;
}

Handle Document::operator[](const std::u16string& name) {
  if (value_ == nullptr) value_ = new ValueObject(nullptr);
  return Handle::operator[](name);
}

void Document::Clear() {
  delete value_;
  value_ = nullptr;
}

}  // namespace DvJson
