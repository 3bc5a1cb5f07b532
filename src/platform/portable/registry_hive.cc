#include "platform/portable/registry_hive.h"

#include <algorithm>
#include <vector>

#include "platform/portable/case_fold.h"
#include "platform/portable/utf.h"
#include "platform/registry.h"

namespace popCtrl::platform {

namespace {

constexpr std::u16string_view kHeader5 = u"Windows Registry Editor Version 5.00";
constexpr std::u16string_view kHeader4 = u"REGEDIT4";
// Hex values are wrapped after the comma that passes this column, as the
// registry editor does.
constexpr size_t kWrapColumn = 76;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view Trim(std::u16string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Consumes word at *pos when s continues with it (ASCII letters in any case).
bool ConsumeWord(std::u16string_view s, size_t* pos, std::u16string_view word) {
  if (s.size() - *pos < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (FoldUnit(s[*pos + i]) != FoldUnit(word[i])) return false;
  }
  *pos += word.size();
  return true;
}

// Reads 1 to 8 hex digits at *pos into *value.
bool ConsumeHexWord(std::u16string_view s, size_t* pos, uint32_t* value) {
  size_t digits = 0;
  uint32_t v = 0;
  while (*pos < s.size() && HexDigit(s[*pos]) >= 0) {
    if (++digits > 8) return false;
    v = (v << 4) | static_cast<uint32_t>(HexDigit(s[*pos]));
    ++*pos;
  }
  *value = v;
  return digits > 0;
}

// A quoted text at s[*pos] == '"': only \\ and \" are escapes; any other
// backslash stands for itself. *pos ends after the closing quote.
bool ParseQuoted(std::u16string_view s, size_t* pos, std::u16string* out) {
  out->clear();
  size_t i = *pos + 1;
  while (i < s.size()) {
    const char16_t c = s[i];
    if (c == u'"') {
      *pos = i + 1;
      return true;
    }
    if (c == u'\\' && i + 1 < s.size() && (s[i + 1] == u'\\' || s[i + 1] == u'"')) {
      out->push_back(s[i + 1]);
      i += 2;
      continue;
    }
    out->push_back(c);
    ++i;
  }
  return false;
}

void AppendUtf16Le(std::u16string_view text, std::string* out) {
  for (char16_t c : text) {
    out->push_back(static_cast<char>(c & 0xFF));
    out->push_back(static_cast<char>(c >> 8));
  }
}

std::string StringData(std::u16string_view text) {
  std::string data;
  data.reserve((text.size() + 1) * 2);
  AppendUtf16Le(text, &data);
  data.append(2, '\0');
  return data;
}

// Lines of a text, split at CR LF, LF or CR; the cursor can be set back to
// the start of a line already read.
class LineCursor {
 public:
  explicit LineCursor(std::u16string_view text) : text_(text) {}
  size_t position() const { return pos_; }
  void Rewind(size_t position) { pos_ = position; }
  bool Next(std::u16string_view* line) {
    if (pos_ >= text_.size()) return false;
    size_t end = pos_;
    while (end < text_.size() && text_[end] != u'\n' && text_[end] != u'\r') ++end;
    *line = text_.substr(pos_, end - pos_);
    pos_ = end;
    if (pos_ < text_.size()) {
      ++pos_;
      if (text_[end] == u'\r' && pos_ < text_.size() && text_[pos_] == u'\n') ++pos_;
    }
    return true;
  }

 private:
  std::u16string_view text_;
  size_t pos_ = 0;  // start of the next line
};

// Comma-separated two-digit hex bytes from line[pos], following lines when a
// line ends in a backslash at the start of the data or after a comma.
// *failed_at receives the start of the continuation line that did not parse,
// or npos when the first line failed.
bool ParseHexBytes(std::u16string_view line, size_t pos, LineCursor* cursor, std::string* out,
                   size_t* failed_at) {
  *failed_at = std::u16string_view::npos;
  bool want_byte = true;  // at the start of the data or after a comma
  for (;;) {
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    if (pos == line.size()) return true;
    const char16_t c = line[pos];
    if (c == u'\\' && Trim(line.substr(pos + 1)).empty()) {
      if (!want_byte) return false;
      const size_t next_start = cursor->position();
      if (!cursor->Next(&line)) return true;
      *failed_at = next_start;
      pos = 0;
      continue;
    }
    if (want_byte) {
      int v = HexDigit(c);
      if (v < 0) return false;
      ++pos;
      if (pos < line.size() && HexDigit(line[pos]) >= 0) v = v * 16 + HexDigit(line[pos++]);
      out->push_back(static_cast<char>(v));
      want_byte = false;
    } else {
      if (c != u',') return false;
      ++pos;
      want_byte = true;
    }
  }
}

// REGEDIT4 writes expandable and multi strings as 8-bit text; each piece
// between zeros is widened and the zeros kept.
std::string WidenNarrowStrings(const std::string& bytes) {
  std::string out;
  size_t start = 0;
  for (size_t i = 0; i <= bytes.size(); ++i) {
    if (i < bytes.size() && bytes[i] != '\0') continue;
    AppendUtf16Le(Utf8ToUtf16(std::string_view(bytes).substr(start, i - start)), &out);
    if (i < bytes.size()) out.append(2, '\0');
    start = i + 1;
  }
  return out;
}

size_t SubviewOffset(std::u16string_view outer, std::u16string_view inner) {
  return static_cast<size_t>(inner.data() - outer.data());
}

void EscapeQuoted(std::u16string_view text, std::string* out) {
  out->push_back('"');
  std::u16string escaped;
  escaped.reserve(text.size());
  for (char16_t c : text) {
    if (c == u'\\' || c == u'"') escaped.push_back(u'\\');
    escaped.push_back(c);
  }
  AppendUtf16AsUtf8(escaped, out);
  out->push_back('"');
}

// The text of REG_SZ data when the quoted form carries it unchanged.
bool QuotableString(const std::string& data, std::u16string* text) {
  if (data.size() < 2 || data.size() % 2 != 0) return false;
  const size_t units = data.size() / 2 - 1;
  if (data[units * 2] != '\0' || data[units * 2 + 1] != '\0') return false;
  text->clear();
  for (size_t i = 0; i < units; ++i) {
    const char16_t c = static_cast<char16_t>(static_cast<unsigned char>(data[2 * i]) |
                                             (static_cast<unsigned char>(data[2 * i + 1]) << 8));
    if (c == 0 || c == u'\r' || c == u'\n') return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      // A high surrogate must be followed by a low one.
      if (i + 1 >= units) return false;
      const char16_t d =
          static_cast<char16_t>(static_cast<unsigned char>(data[2 * i + 2]) |
                                (static_cast<unsigned char>(data[2 * i + 3]) << 8));
      if (d < 0xDC00 || d > 0xDFFF) return false;
      text->push_back(c);
      text->push_back(d);
      ++i;
      continue;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) return false;
    text->push_back(c);
  }
  return true;
}

void RenderValue(const HiveValue& v, std::string* out) {
  const size_t line_start = out->size();
  if (v.name.empty()) {
    out->push_back('@');
  } else {
    EscapeQuoted(v.name, out);
  }
  out->push_back('=');
  static const char kHex[] = "0123456789abcdef";
  std::u16string text;
  if (v.type == kRegSz && QuotableString(v.data, &text)) {
    EscapeQuoted(text, out);
  } else if (v.type == kRegDword && v.data.size() == 4) {
    out->append("dword:");
    for (int i = 3; i >= 0; --i) {
      const auto b = static_cast<unsigned char>(v.data[static_cast<size_t>(i)]);
      out->push_back(kHex[b >> 4]);
      out->push_back(kHex[b & 15]);
    }
  } else {
    out->append("hex");
    if (v.type != kRegBinary) {
      out->push_back('(');
      char digits[9];
      int n = 0;
      uint32_t t = v.type;
      do {
        digits[n++] = kHex[t & 15];
        t >>= 4;
      } while (t != 0);
      while (n > 0) out->push_back(digits[--n]);
      out->push_back(')');
    }
    out->push_back(':');
    size_t column = out->size() - line_start;
    for (size_t i = 0; i < v.data.size(); ++i) {
      const auto b = static_cast<unsigned char>(v.data[i]);
      out->push_back(kHex[b >> 4]);
      out->push_back(kHex[b & 15]);
      column += 2;
      if (i + 1 == v.data.size()) break;
      out->push_back(',');
      ++column;
      if (column > kWrapColumn) {
        out->append("\\\r\n  ");
        column = 2;
      }
    }
  }
  out->append("\r\n");
}

}  // namespace

std::u16string RegistryHive::NormalizePath(std::u16string_view path) {
  std::u16string out;
  out.reserve(path.size());
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == u'\\') ++i;
    const size_t start = i;
    while (i < path.size() && path[i] != u'\\') ++i;
    if (i == start) break;
    if (!out.empty()) out.push_back(u'\\');
    out.append(path.substr(start, i - start));
  }
  return out;
}

void RegistryHive::Parse(const char* bytes, size_t n) {
  keys_.clear();
  next_order_ = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  std::u16string text;
  if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
    text.reserve((n - 2) / 2);
    // A zero unit ends the text, as a zero byte ends UTF-8 text, so that no
    // name or string read here carries one into a rewritten hive.
    for (size_t i = 2; i + 1 < n; i += 2) {
      const char16_t c = static_cast<char16_t>(p[i] | (p[i + 1] << 8));
      if (c == 0) break;
      text.push_back(c);
    }
    // Lone surrogates become U+FFFD here, as they would when the hive is
    // rewritten in UTF-8; two names must not become one only then.
    for (size_t i = 0; i < text.size(); ++i) {
      const char16_t c = text[i];
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
          text[i + 1] <= 0xDFFF) {
        ++i;
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        text[i] = 0xFFFD;
      }
    }
  } else {
    size_t skip = 0;
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) skip = 3;
    AppendUtf8AsUtf16(bytes + skip, n - skip, &text);
  }
  ParseText(text);
}

void RegistryHive::ParseText(std::u16string_view text) {
  unparsed_lines_ = 0;
  LineCursor cursor(text);
  bool narrow_strings = false;  // REGEDIT4: hex(2) and hex(7) hold 8-bit text
  HiveKey* current = nullptr;   // the key that value lines go to; none after a bad header
  std::u16string_view raw;
  while (cursor.Next(&raw)) {
    const std::u16string_view line = Trim(raw);
    if (line.empty() || line[0] == u';') continue;
    if (line == kHeader5 || line == kHeader4) {
      narrow_strings = line == kHeader4;
      continue;
    }
    if (line[0] == u'[') {
      // Values after a header that does not parse, or after a deletion, must
      // not land in the key before it.
      current = nullptr;
      if (line.size() < 2 || line.back() != u']') {
        ++unparsed_lines_;
        continue;
      }
      const std::u16string_view inner = line.substr(1, line.size() - 2);
      if (!inner.empty() && inner[0] == u'-') {
        DeleteKeyTree(inner.substr(1));
        continue;
      }
      // A path that starts with '-' once empty components are dropped would
      // be written back as a deletion.
      const std::u16string normal = NormalizePath(inner);
      if (!normal.empty() && normal[0] != u'-')
        current = AddKey(normal);
      else
        ++unparsed_lines_;
      continue;
    }
    if (current == nullptr) {
      ++unparsed_lines_;
      continue;
    }

    std::u16string name;
    size_t pos = 0;
    if (line[0] == u'@') {
      pos = 1;
    } else if (line[0] != u'"' || !ParseQuoted(line, &pos, &name)) {
      ++unparsed_lines_;
      continue;
    }
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    if (pos == line.size() || line[pos] != u'=') {
      ++unparsed_lines_;
      continue;
    }
    ++pos;
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    const std::u16string_view rest = line.substr(pos);
    if (rest == u"-") {
      current->values.erase(FoldName(name));
      continue;
    }

    uint32_t type = kRegBinary;
    std::string data;
    size_t p = 0;
    // Every value form that does not parse lands here and is counted.
    ++unparsed_lines_;
    if (!rest.empty() && rest[0] == u'"') {
      std::u16string value;
      if (!ParseQuoted(rest, &p, &value) || p != rest.size()) continue;
      type = kRegSz;
      data = StringData(value);
    } else if (ConsumeWord(rest, &p, u"dword:")) {
      uint32_t v;
      if (!ConsumeHexWord(rest, &p, &v) || p != rest.size()) continue;
      type = kRegDword;
      for (int i = 0; i < 4; ++i) data.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    } else if (ConsumeWord(rest, &p, u"hex")) {
      if (p < rest.size() && rest[p] == u'(') {
        ++p;
        if (!ConsumeHexWord(rest, &p, &type) || p >= rest.size() || rest[p] != u')') continue;
        ++p;
      }
      if (p >= rest.size() || rest[p] != u':') continue;
      ++p;
      size_t failed_at;
      if (!ParseHexBytes(raw, SubviewOffset(raw, rest) + p, &cursor, &data, &failed_at)) {
        if (failed_at != std::u16string_view::npos) cursor.Rewind(failed_at);
        continue;
      }
      if (narrow_strings && (type == kRegExpandSz || type == kRegMultiSz))
        data = WidenNarrowStrings(data);
    } else {
      continue;
    }
    --unparsed_lines_;
    PutValue(current, name, type, std::move(data));
  }
}

std::string RegistryHive::Render() const {
  std::vector<const HiveKey*> keys;
  keys.reserve(keys_.size());
  for (const auto& [folded, key] : keys_) keys.push_back(&key);
  std::sort(keys.begin(), keys.end(),
            [](const HiveKey* a, const HiveKey* b) { return a->order < b->order; });
  std::string out = "Windows Registry Editor Version 5.00\r\n";
  std::vector<const HiveValue*> values;
  for (const HiveKey* key : keys) {
    out.append("\r\n[");
    AppendUtf16AsUtf8(key->path, &out);
    out.append("]\r\n");
    values.clear();
    for (const auto& [folded, value] : key->values) values.push_back(&value);
    std::sort(values.begin(), values.end(),
              [](const HiveValue* a, const HiveValue* b) { return a->order < b->order; });
    for (const HiveValue* value : values) RenderValue(*value, &out);
  }
  return out;
}

bool RegistryHive::KeyExists(std::u16string_view path) const {
  const std::u16string folded = FoldName(NormalizePath(path));
  if (folded.empty()) return false;
  if (keys_.count(folded) != 0) return true;
  const std::u16string prefix = folded + u'\\';
  auto it = keys_.lower_bound(prefix);
  return it != keys_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

const HiveValue* RegistryHive::FindValue(std::u16string_view key_path,
                                         std::u16string_view name) const {
  auto key = keys_.find(FoldName(NormalizePath(key_path)));
  if (key == keys_.end()) return nullptr;
  auto value = key->second.values.find(FoldName(name));
  return value == key->second.values.end() ? nullptr : &value->second;
}

HiveKey* RegistryHive::AddKey(std::u16string_view path) {
  std::u16string normal = NormalizePath(path);
  if (normal.empty()) return nullptr;
  auto [it, inserted] = keys_.try_emplace(FoldName(normal));
  if (inserted) {
    it->second.path = std::move(normal);
    it->second.order = next_order_++;
  }
  return &it->second;
}

void RegistryHive::SetValue(std::u16string_view key_path, std::u16string_view name, uint32_t type,
                            std::string data) {
  HiveKey* key = AddKey(key_path);
  if (key != nullptr) PutValue(key, name, type, std::move(data));
}

void RegistryHive::PutValue(HiveKey* key, std::u16string_view name, uint32_t type,
                            std::string data) {
  auto [it, inserted] = key->values.try_emplace(FoldName(name));
  if (inserted) {
    it->second.name = std::u16string(name);
    it->second.order = next_order_++;
  }
  it->second.type = type;
  it->second.data = std::move(data);
}

void RegistryHive::DeleteKeyTree(std::u16string_view path) {
  const std::u16string folded = FoldName(NormalizePath(path));
  if (folded.empty()) return;
  keys_.erase(folded);
  const std::u16string prefix = folded + u'\\';
  auto it = keys_.lower_bound(prefix);
  while (it != keys_.end() && it->first.compare(0, prefix.size(), prefix) == 0)
    it = keys_.erase(it);
}

}  // namespace popCtrl::platform
