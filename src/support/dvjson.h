// DvJson: a small JSON document model and parser over UTF-16 text.
//
// Differences from RFC 8259 that callers rely on:
// - numbers are signed 32-bit integers only, read modulo 2^32 without overflow
//   detection ("2147483648" is -2147483648); there are no fractions or
//   exponents, so in "1.5" the number ends at the point;
// - object members are kept in the ordinal order of their UTF-16 units, one
//   per name; a repeated name keeps the last value;
// - a whole text is parsed by trying Bool, Long, String, Array and Object in
//   that order, and whatever follows the first complete value is ignored;
// - "\u" escapes give one UTF-16 unit each (lone surrogates are kept as they
//   are); "\u0000" is refused;
// - arrays and objects nest at most kMaxNestingDepth deep; a deeper container
//   is refused with ErrValue, so no text can exhaust the stack.
//
// The tree and its member access are in dvjson.cc, the parser that builds a
// tree from text in dvjson_parser.cc. Parse failures are reported through the
// boolean result and an Error record, never by an exception. Running out of
// memory throws std::bad_alloc. Nothing here locks: a document and its tree
// belong to one thread at a time.
#ifndef ZPOPCTRL_SUPPORT_DVJSON_H_
#define ZPOPCTRL_SUPPORT_DVJSON_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace DvJson {

enum ValueKind : int32_t {
  kKindNone = 0,  // no value can start here; never stored in a value
  kKindNull = 1,
  kKindObject = 2,
  kKindBool = 3,
  kKindString = 4,
  kKindLong = 5,
  kKindArray = 7,
};

enum ErrorCode : int32_t {
  ErrNone = 0,
  ErrObjectOpen = 1,   // an object was expected and the next character is not "{"
  ErrStringOpen = 3,   // a string was expected and the next character is not '"'
  ErrStringClose = 4,  // the text ends before the closing '"'
  ErrNumberEnd = 5,    // the text ends directly after a minus sign
  ErrColon = 6,        // a member name is not followed by ":"
  ErrSeparator = 7,    // neither "," nor the closing bracket after an element
  ErrEscape = 8,       // an invalid escape sequence
  ErrValue = 9,        // no valid value starts here inside an array or object
  ErrArrayOpen = 10,   // an array was expected and the next character is not "["
};

// Containers nested deeper than this (the top level counts as 1) are refused.
constexpr int32_t kMaxNestingDepth = 256;

class Value;
class ValueObject;

// A parse error and where it happened. Line and column are 1-based and count
// UTF-16 units; -1 while unset.
class Error {
 public:
  Error() = default;
  Error(const Error&) = default;
  Error& operator=(const Error&) = default;
  virtual ~Error() = default;

  void Reset() {
    code = ErrNone;
    line = -1;
    column = -1;
  }
  bool recorded() const { return column != -1; }

  int32_t code = ErrNone;  // an ErrorCode
  int32_t line = -1;       // 1 + the LFs before the error
  int32_t column = -1;     // 1 + the units since the last LF before it
};

using MemberMap = std::map<std::u16string, Value*>;  // values owned by the object

// Where a value sits in its container.
struct Slot {
  enum Where { kTop, kMember, kElement };
  Where where = kTop;
  MemberMap::iterator member;  // when kMember: the member's entry
  uint32_t index = 0;          // when kElement: the element's index
};

// A non-owning reference to one value inside a tree: the value and the
// container that holds it (null at the top level). Copying or destroying a
// handle never touches the values; a handle dangles once its value is
// destroyed (with its document, or replaced by member access).
class Handle {
 public:
  Handle() = default;
  Handle(Value* parent, Value* value) : parent_(parent), value_(value) {}
  Handle(const Handle&) = default;
  Handle& operator=(const Handle&) = default;
  virtual ~Handle() = default;

  // The member `name` of the designated object, created as a null member when
  // missing. A designated value that is not an object is first replaced, in
  // its container, by an empty object (this handle then designates that);
  // the empty handle comes back when there is no value, or when the value is
  // not an object and sits at the top level. Changes the tree even when only
  // reading: a missing member is left behind as null.
  Handle operator[](const std::u16string& name);
  Handle operator[](const char16_t* name) { return (*this)[std::u16string(name)]; }

  bool empty() const { return value_ == nullptr; }
  // The designated value. (The kinds' own value() accessors, which hide this
  // one, give their payload.)
  Value* value() const { return value_; }
  Value* parent() const { return parent_; }
  // kKindNone for the empty handle.
  ValueKind kind() const;
  // The designated value as T (ValueLong, ValueString, ...), or null when the
  // handle is empty or the value is of another kind.
  template <class T>
  T* As() const;

 protected:
  Value* parent_ = nullptr;  // container of the designated value, or null
  Value* value_ = nullptr;   // the designated value, or null
};

// A value is a handle onto itself. Values are owned by their container or by
// the document; they are not copied.
class Value : public Handle {
 public:
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  ~Value() override = default;

  ValueKind kind() const { return kind_; }
  const Slot& slot() const { return slot_; }

 protected:
  explicit Value(ValueKind kind, Value* parent) : Handle(parent, this), kind_(kind) {}

 private:
  friend class ValueArray;
  friend class ValueObject;
  friend class Handle;

  ValueKind kind_;  // fixed at creation
  Slot slot_;       // set by the container that takes the value
};

class ValueNull final : public Value {
 public:
  static constexpr ValueKind kKind = kKindNull;
  explicit ValueNull(Value* parent = nullptr) : Value(kKind, parent) {}
};

class ValueBool final : public Value {
 public:
  static constexpr ValueKind kKind = kKindBool;
  explicit ValueBool(Value* parent = nullptr, int32_t value = 0)
      : Value(kKind, parent), value_word_(value) {}
  int32_t value() const { return value_word_; }

 private:
  int32_t value_word_;  // 1 true, 0 false
};

class ValueLong final : public Value {
 public:
  static constexpr ValueKind kKind = kKindLong;
  explicit ValueLong(Value* parent = nullptr, int32_t value = 0)
      : Value(kKind, parent), number_(value) {}
  int32_t value() const { return number_; }

 private:
  int32_t number_;
};

class ValueString final : public Value {
 public:
  static constexpr ValueKind kKind = kKindString;
  explicit ValueString(Value* parent = nullptr, std::u16string value = {})
      : Value(kKind, parent), text_(std::move(value)) {}
  const std::u16string& value() const { return text_; }

 private:
  std::u16string text_;
};

class ValueArray final : public Value {
 public:
  static constexpr ValueKind kKind = kKindArray;
  explicit ValueArray(Value* parent = nullptr) : Value(kKind, parent) {}
  ~ValueArray() override;

  uint32_t count() const { return count_; }
  uint32_t capacity() const { return capacity_; }
  Value* at(uint32_t index) const { return index < count_ ? elements_[index] : nullptr; }

  // Takes the value as the last element. The capacity grows by 5 elements,
  // or straight to the needed size when that is more.
  void Append(std::unique_ptr<Value> value);

 private:
  friend class Handle;
  void Reserve(uint32_t needed);

  Value** elements_ = nullptr;  // owned pointers, capacity_ slots (realloc'd)
  uint32_t count_ = 0;          // elements in use
  uint32_t capacity_ = 0;       // slots allocated
};

class ValueObject final : public Value {
 public:
  static constexpr ValueKind kKind = kKindObject;
  explicit ValueObject(Value* parent = nullptr) : Value(kKind, parent) {}
  ~ValueObject() override;

  // In ordinal order of the names' UTF-16 units.
  const MemberMap& members() const { return members_; }
  // The member's value, or null; does not create it.
  Value* Find(const std::u16string& name) const;
  // Takes the value under name; a value already there is destroyed.
  Value* Insert(const std::u16string& name, std::unique_ptr<Value> value);

 private:
  friend class Handle;
  MemberMap members_;
};

// The root of a tree and the error of the last Parse. The document owns the
// root; destroying it destroys the whole tree.
class Document : public Handle {
 public:
  Document() = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document() override { Clear(); }

  // Parses the NUL-terminated text (null reads as the empty text). Any old
  // root is destroyed first. On failure the root stays empty and error()
  // holds the code and position of the Object attempt, the last one made.
  bool Parse(const char16_t* text);
  // One attempt of Parse alone: reads a value of the given kind from the
  // start of text (a number or a literal must start it; a string, an array or
  // an object may follow whitespace) and nothing after it. On success *end,
  // when given, is the index just after the value. On failure the root stays
  // empty and error() holds what the attempt recorded: nothing (code ErrNone,
  // line and column -1) when a literal or a number does not start the text.
  // The text must stay alive and unchanged during the call.
  bool ParseValue(ValueKind kind, std::u16string_view text, size_t* end = nullptr);

  // Gives an empty document an empty object as root, then reads the member
  // of the root as Handle::operator[] does.
  Handle operator[](const std::u16string& name);
  Handle operator[](const char16_t* name) { return (*this)[std::u16string(name)]; }

  Value* root() const { return value_; }
  const Error& error() const { return error_; }
  // Destroys the root; the document is empty again.
  void Clear();

 private:
  Error error_;
};

inline ValueKind Handle::kind() const { return value_ == nullptr ? kKindNone : value_->kind(); }

template <class T>
T* Handle::As() const {
  if (value_ == nullptr || value_->kind() != T::kKind) return nullptr;
  return static_cast<T*>(value_);
}

}  // namespace DvJson

#endif  // ZPOPCTRL_SUPPORT_DVJSON_H_
