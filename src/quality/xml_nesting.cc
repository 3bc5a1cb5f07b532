#include "quality/xml_nesting.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace popCtrl {

namespace {

// Bytes of a UTF-8 sequence by its lead byte, as TinyXML steps over them:
// invalid lead bytes count as one.
size_t Utf8StepOf(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// White space as TinyXML tests it (isspace in the C locale, CR and LF).
bool IsXmlSpace(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool IsAsciiAlpha(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// TinyXML takes every byte from 127 up for a letter.
bool IsNameStart(uint8_t c) { return c >= 127 || IsAsciiAlpha(c) || c == '_'; }
bool IsNameChar(uint8_t c) {
  return c >= 127 || IsAsciiAlpha(c) || IsAsciiDigit(c) || c == '_' || c == '-' || c == '.' ||
         c == ':';
}

uint8_t LowerAscii(uint8_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

constexpr size_t kFail = static_cast<size_t>(-1);

// One walk over the text. Positions at or past the end read as zero, as the
// terminator would; a step that jumps over the end simply ends the walk.
class NestingScan {
 public:
  NestingScan(std::string_view text, bool utf8_after_declaration)
      : t_(reinterpret_cast<const uint8_t*>(text.data())),
        n_(Terminated(text)),
        utf8_after_declaration_(utf8_after_declaration) {}

  bool DeeperThan(int max_depth) {
    if (n_ == 0) return false;
    utf8_ = StartsWith(0, "\xEF\xBB\xBF", false);
    bool encoding_known = utf8_;  // TinyXML takes it from a declaration only while unknown
    int depth = 0;
    size_t p = SkipSpace(0);
    while (!End(p)) {
      if (At(p) != '<') {
        if (depth == 0) return false;  // text outside the root ends TinyXML's parse
        p = SkipText(p);
        if (p == kFail) return false;
        p = SkipSpace(p);
        continue;
      }
      if (StartsWith(p, "</", false)) {
        // Inside an element this is its end tag (or an error that ends the
        // parse); outside, an unknown node.
        if (depth > 0) --depth;
        p = SkipPast(p + 1, ">");
      } else if (StartsWith(p, "<?xml", true)) {
        p = SkipDeclaration(p + 5);
        if (p == kFail) return false;
        if (depth == 0 && !encoding_known) {
          encoding_known = true;
          utf8_ = utf8_after_declaration_;
        }
      } else if (StartsWith(p, "<!--", false)) {
        p = SkipPast(p + 4, "-->");
      } else if (StartsWith(p, "<![CDATA[", false)) {
        p = SkipPast(p + 9, "]]>");
      } else if (IsNameStart(At(p + 1))) {
        bool opened = false;
        p = SkipStartTag(p + 1, &opened);
        if (p == kFail) return false;
        if (opened && ++depth > max_depth) return true;
      } else {
        p = SkipPast(p + 1, ">");  // "<!...>" and every other unknown node
      }
      p = SkipSpace(p);
    }
    return false;
  }

 private:
  static size_t Terminated(std::string_view text) {
    const void* zero = std::memchr(text.data(), 0, text.size());
    return zero == nullptr ? text.size() : static_cast<const char*>(zero) - text.data();
  }

  bool End(size_t i) const { return i >= n_; }
  uint8_t At(size_t i) const { return i < n_ ? t_[i] : 0; }

  bool StartsWith(size_t i, const char* s, bool fold) const {
    for (size_t k = 0; s[k] != 0; ++k) {
      const uint8_t c = At(i + k), want = static_cast<uint8_t>(s[k]);
      if (c == 0) return false;
      if (fold ? LowerAscii(c) != LowerAscii(want) : c != want) return false;
    }
    return true;
  }

  size_t Step(size_t i) const { return utf8_ ? Utf8StepOf(At(i)) : 1; }

  // One character of text or of a quoted value, as TinyXML reads it: a UTF-8
  // sequence, or an entity. A numeric entity runs to the first ';' after it
  // when every unit back from there to the nearest 'x' (hexadecimal) or '#'
  // (decimal) is a digit, so "&#x<a>...&#x41;" swallows the element between.
  // kFail where TinyXML gives up the parse.
  size_t StepChar(size_t i) const {
    if (At(i) != '&') return i + Step(i);
    if (At(i + 1) != '#' || End(i + 2)) return i + 1;  // named, or not an entity
    const bool hex = At(i + 2) == 'x';
    const size_t from = hex ? i + 3 : i + 2;
    if (End(from)) return kFail;
    const void* semicolon = std::memchr(t_ + from, ';', n_ - from);
    if (semicolon == nullptr) return kFail;
    const size_t end = static_cast<const uint8_t*>(semicolon) - t_;
    for (size_t q = end - 1; At(q) != (hex ? 'x' : '#'); --q) {
      const uint8_t c = At(q);
      const bool digit = IsAsciiDigit(c) || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
      if (!digit) return kFail;
    }
    return end + 1;
  }

  // White space, and in UTF-8 the byte-order mark and the two non-characters
  // U+FFFE and U+FFFF, which TinyXML skips as if they were blanks.
  size_t SkipSpace(size_t i) const {
    for (;;) {
      if (utf8_ && At(i) == 0xEF &&
          ((At(i + 1) == 0xBB && At(i + 2) == 0xBF) ||
           (At(i + 1) == 0xBF && (At(i + 2) == 0xBE || At(i + 2) == 0xBF)))) {
        i += 3;
      } else if (IsXmlSpace(At(i))) {
        ++i;
      } else {
        return i;
      }
    }
  }

  // The index just after the first needle at or after i, byte by byte; the
  // end when there is none.
  size_t SkipPast(size_t i, const char* needle) const {
    while (!End(i)) {
      if (StartsWith(i, needle, false)) return i + std::strlen(needle);
      ++i;
    }
    return n_;
  }

  // Text content up to the next '<' that starts a character. A UTF-8 lead
  // byte or an entity swallows what follows it, '<' included, exactly as
  // TinyXML does.
  size_t SkipText(size_t i) const {
    while (!End(i) && At(i) != '<') {
      i = IsXmlSpace(At(i)) ? i + 1 : StepChar(i);
      if (i == kFail) return kFail;
    }
    return i;
  }

  size_t ReadName(size_t i) const {
    if (!IsNameStart(At(i))) return kFail;
    while (IsNameChar(At(i))) ++i;
    return i;
  }

  // name, '=', and a quoted or bare value; kFail where TinyXML fails.
  size_t SkipAttribute(size_t i) const {
    i = ReadName(SkipSpace(i));
    if (i == kFail) return kFail;
    i = SkipSpace(i);
    if (At(i) != '=') return kFail;
    i = SkipSpace(i + 1);
    if (End(i)) return kFail;
    const uint8_t quote = At(i);
    if (quote == '\'' || quote == '"') {
      ++i;
      while (!End(i) && At(i) != quote) {
        i = StepChar(i);
        if (i == kFail) return kFail;
      }
      return End(i) ? kFail : i + 1;
    }
    while (!End(i) && !IsXmlSpace(At(i)) && At(i) != '/' && At(i) != '>') {
      if (At(i) == '\'' || At(i) == '"') return kFail;
      ++i;
    }
    return i;
  }

  // From just after "<": the name and attributes up to "/>" or ">".
  size_t SkipStartTag(size_t i, bool* opened) const {
    i = ReadName(SkipSpace(i));
    if (i == kFail) return kFail;
    for (;;) {
      i = SkipSpace(i);
      if (End(i)) return kFail;
      if (At(i) == '/') return At(i + 1) == '>' ? i + 2 : kFail;
      if (At(i) == '>') {
        *opened = true;
        return i + 1;
      }
      i = SkipAttribute(i);
      if (i == kFail || End(i)) return kFail;
    }
  }

  // From just after "<?xml": up to its '>', reading the values of version,
  // encoding and standalone as attributes (a quoted one may hold '>').
  size_t SkipDeclaration(size_t i) const {
    while (!End(i)) {
      if (At(i) == '>') return i + 1;
      i = SkipSpace(i);
      if (StartsWith(i, "version", true) || StartsWith(i, "encoding", true) ||
          StartsWith(i, "standalone", true)) {
        i = SkipAttribute(i);
        if (i == kFail) return kFail;
      } else {
        while (!End(i) && At(i) != '>' && !IsXmlSpace(At(i))) ++i;
      }
    }
    return kFail;
  }

  const uint8_t* t_;                   // the text, not owned
  size_t n_;                           // bytes before the first zero
  bool utf8_ = false;                  // stepping over UTF-8 sequences
  const bool utf8_after_declaration_;  // the reading of a declaration's encoding
};

}  // namespace

bool XmlNestsDeeperThan(std::string_view text, int max_depth) {
  // A declaration can switch TinyXML to UTF-8 or leave it reading bytes;
  // which one depends on its value, so both are scanned.
  return NestingScan(text, true).DeeperThan(max_depth) ||
         NestingScan(text, false).DeeperThan(max_depth);
}

}  // namespace popCtrl
