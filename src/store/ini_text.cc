#include "store/ini_text.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "store/ini_line_scanner.h"
#include "support/wide_text.h"

namespace popCtrl {

namespace {

using ini_scan::BlockMarks;
using ini_scan::kScanPadding;
using ini_scan::LineScanner;
using ini_scan::LowestBit;
using ini_scan::ScanLine;

// The guard LF after the text, the NUL after the section's name and the
// padding the block scans read.
static_assert(kIniParseExtraUnits == kScanPadding + 2);

bool IsSpace(char16_t c) { return c == u' '; }

// One line's kind and parts, as offsets into the text it was cut from.
struct IniLineParts {
  IniLineKind kind;
  size_t name_begin, name_end;    // kSection: the name; kKey: the key (neither folded)
  size_t value_begin, value_end;  // kKey: the value
};

// Classifies t[begin, end), one line without its line end (see IniLineKind).
// Kept inline in the parser's loop, where a call per line would cost the
// loader several per cent.
[[gnu::always_inline]] inline IniLineParts ClassifyLine(const char16_t* t, size_t begin,
                                                        size_t end) {
  size_t b = begin, e = end;
  while (b < e && IsWideSpace(t[b])) ++b;
  while (e > b && IsWideSpace(t[e - 1])) --e;
  if (b == e) return {IniLineKind::kBlank, b, b, b, b};
  const IniLineParts stop{IniLineKind::kStop, b, b, b, b};
  if (t[b] == u'[' && t[e - 1] == u']' && e - b >= 2) {
    size_t nb = b + 1, ne = e - 1;
    while (nb < ne && IsSpace(t[nb])) ++nb;
    while (ne > nb && IsSpace(t[ne - 1])) --ne;
    if (nb == ne) return stop;
    return {IniLineKind::kSection, nb, ne, ne, ne};
  }
  size_t eq = b;
  while (eq < e && t[eq] != u'=') ++eq;
  if (eq == e) return stop;
  size_t ke = eq;
  while (ke > b && IsSpace(t[ke - 1])) --ke;
  if (ke == b) return stop;
  size_t vb = eq + 1;
  while (vb < e && IsSpace(t[vb])) ++vb;
  return {IniLineKind::kKey, b, ke, vb, e};
}

// Copies n units, from sizeof(Word) / 2 up to twice that, as two moves of
// one Word that overlap.
template <class Word>
inline void CopyHeadAndTail(char16_t* to, const char16_t* from, size_t n) {
  constexpr size_t kUnits = sizeof(Word) / sizeof(char16_t);
  Word head, tail;
  std::memcpy(&head, from, sizeof head);
  std::memcpy(&tail, from + n - kUnits, sizeof tail);
  std::memcpy(to, &head, sizeof head);
  std::memcpy(to + n - kUnits, &tail, sizeof tail);
}

// Copies n units. Names and values are mostly a few units long, and a call
// of memcpy for each cost a save more than all the rest of rendering.
inline void CopyUnits(char16_t* to, const char16_t* from, size_t n) {
  if (n > 8)
    std::memcpy(to, from, n * sizeof(char16_t));
  else if (n >= 4)
    CopyHeadAndTail<uint64_t>(to, from, n);
  else if (n >= 2)
    CopyHeadAndTail<uint32_t>(to, from, n);
  else if (n == 1)
    *to = *from;
}

// a[0, na) against b[0, nb) by their units, as std::u16string_view::compare.
// Four units a step: neighbouring section names ("pop000123",
// "pop000124") share most of their units.
inline int CompareUnits(const char16_t* a, size_t na, const char16_t* b, size_t nb) {
  const size_t n = na < nb ? na : nb;
  size_t i = 0;
  for (; n - i >= 4; i += 4) {
    uint64_t x, y;
    std::memcpy(&x, a + i, sizeof x);
    std::memcpy(&y, b + i, sizeof y);
    if (x != y) break;
  }
  for (; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return na < nb ? -1 : (na > nb ? 1 : 0);
}

// Where the parser writes entries: the vector's own room, sized ahead, and
// the count in use, kept in registers instead of in the vector.
struct EntrySink {
  std::vector<IniEntry>* entries;
  IniEntry* first_new;  // the first entry of this parse
  IniEntry* next;       // where the next entry goes
  IniEntry* room_end;   // entries->data() + entries->size()
};

// Appends the entry, noting whether it comes after the last one (entries
// from first_new on) in the table's order.
[[gnu::always_inline]] inline void AddEntry(EntrySink& sink, const char16_t* t, IniSpan section,
                                            IniSpan key, IniSpan value, bool* sorted,
                                            bool* repeats) {
  if (sink.next != sink.first_new) {
    const IniEntry& last = sink.next[-1];
    int c = 0;
    if (last.section.offset != section.offset || last.section.length != section.length)
      c = CompareUnits(t + last.section.offset, last.section.length, t + section.offset,
                       section.length);
    if (c == 0) c = CompareUnits(t + last.key.offset, last.key.length, t + key.offset, key.length);
    *sorted &= c <= 0;
    *repeats |= c == 0;
  }
  // Built in place: an entry put together on the stack and copied is read
  // back in pieces other than those it was written in, which stalls the loop
  // on every store still in flight.
  if (sink.next == sink.room_end) {
    std::vector<IniEntry>& entries = *sink.entries;
    const size_t used = entries.size(),
                 first = static_cast<size_t>(sink.first_new - entries.data());
    entries.resize(used * 2);
    sink.first_new = entries.data() + first;
    sink.next = entries.data() + used;
    sink.room_end = entries.data() + entries.size();
  }
  IniEntry& added = *sink.next++;
  added.section = section;
  added.key = key;
  added.value = value;
}

// Stores a line that ClassifyLine (or the fast path, in its way) found to be
// a section or key line: folds the name when upper says it may need it, cuts
// the name and the value off with a NUL and adds the entry, or makes the
// name the section in force.
[[gnu::always_inline]] inline void StoreLine(char16_t* t, const IniLineParts& line, bool upper,
                                             IniSpan* section, size_t* live, EntrySink& sink,
                                             bool* sorted, bool* repeats) {
  // The unit after a name or value is a blank, ']', '=', LF or the guard.
  if (upper)
    for (size_t i = line.name_begin; i < line.name_end; ++i) t[i] = FoldAscii(t[i]);
  t[line.name_end] = u'\0';
  const IniSpan name{static_cast<uint32_t>(line.name_begin),
                     static_cast<uint32_t>(line.name_end - line.name_begin)};
  *live += name.length + 1;
  if (line.kind == IniLineKind::kSection) {
    *section = name;
    return;
  }
  t[line.value_end] = u'\0';
  *live += line.value_end - line.value_begin + 1;
  AddEntry(sink, t, *section, name,
           IniSpan{static_cast<uint32_t>(line.value_begin),
                   static_cast<uint32_t>(line.value_end - line.value_begin)},
           sorted, repeats);
}

// A parse set up: the text in the table's text (parsed in place: names are
// folded where they stand and each name and value is cut off by a NUL
// written after it, so nothing is copied per entry), followed by a guard LF
// and the padding the scans read, and room for its entries.
struct ParseRun {
  char16_t* t;       // the table's text: stable, since nothing is appended until the end
  size_t base;       // where this text starts in the table's text
  size_t pos;        // its first '['
  size_t end;        // its end, where the guard LF is
  size_t first_new;  // the first entry of this parse
  // Units of the names and values stored, each with its NUL: the rest of
  // what this parse adds to the text is dead from the start. Counted as the
  // lines are taken, since a pass over the entries afterwards would cost a
  // large part of the parse.
  size_t live;
  IniSpan section;  // the section in force
  EntrySink sink;
};

ParseRun BeginParse(std::u16string text, size_t start, const std::u16string& section,
                    IniTable& table) {
  std::u16string& all = table.text_storage();
  std::vector<IniEntry>& entries = table.entry_storage();
  ParseRun run;
  run.base = all.size();
  if (all.empty()) {
    all = std::move(text);
    run.pos = start;
  } else {
    run.pos = all.size() + start;
    all.append(text);
  }
  run.end = all.size();
  // The unit at end is an LF while parsing, so that every scan for a line end
  // stops there, and a NUL afterwards, after a value that runs to the end of
  // the text, even once more is appended behind it.
  all.push_back(u'\n');
  run.live = 0;
  run.section = IniSpan{0, 0};
  if (!section.empty()) {
    run.section = IniSpan{static_cast<uint32_t>(all.size()), static_cast<uint32_t>(section.size())};
    all.append(section);
    all.push_back(u'\0');
    run.live += section.size() + 1;
  }
  // The scans read a block of units at a time and may read past end.
  all.append(kScanPadding, u'\0');
  run.t = all.data();
  run.first_new = entries.size();
  // A key line takes at least four units ("k=\n" and a section) and files
  // seldom have more than one in ten; reserving for that spares most
  // regrowth copies on large files.
  // The room is filled through a pointer: appends that each check and
  // update the vector's end kept the loop waiting on memory.
  entries.resize(run.first_new + (run.end - run.pos) / 10 + 16);
  run.sink = EntrySink{&entries, entries.data() + run.first_new, entries.data() + run.first_new,
                       entries.data() + entries.size()};
  return run;
}

// Ends the parse: gives back the room and the padding, and merges the new
// entries into the table.
IniParse EndParse(const ParseRun& run, const EntrySink& sink, IniSpan section, size_t live,
                  size_t stop, const IniTable::ParsedOrder* seen, std::u16string* section_name,
                  IniTable& table) {
  std::u16string& all = table.text_storage();
  std::vector<IniEntry>& entries = table.entry_storage();
  entries.resize(static_cast<size_t>(sink.next - entries.data()));
  run.t[run.end] = u'\0';
  all.resize(all.size() - kScanPadding);
  section_name->assign(table.View(section));
  table.MergeParsed(run.first_new, seen, all.size() - run.base - live);
  // Sorted, so keys of the empty section (read before any section line, and
  // never saved) would come first.
  if (!table.empty() && table.entries().front().section.length == 0) table.MarkNotRoundTrip();
  IniParse parse;
  parse.whole = stop == std::u16string::npos;
  parse.stop = stop;
  return parse;
}

}  // namespace

bool IniEntryReadsBack(std::u16string_view section, std::u16string_view key,
                       std::u16string_view value) {
  // A line end ends the line early, a load stops at a zero unit and a lone
  // surrogate is saved as U+FFFD.
  auto whole = [](std::u16string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
      const char16_t c = s[i];
      if (c == u'\n' || c == u'\r' || c == 0) return false;
      if (c >= 0xD800 && c <= 0xDFFF) {
        if (c >= 0xDC00 || i + 1 == s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF)
          return false;
        ++i;
      }
    }
    return true;
  };
  // Parsing trims names and values as ClassifyLine says; the empty section
  // is left out of a save.
  if (section.empty() || IsSpace(section.front()) || IsSpace(section.back())) return false;
  if (key.empty() || IsWideSpace(key.front()) || IsSpace(key.back()) ||
      key.find(u'=') != std::u16string_view::npos)
    return false;
  if (!value.empty() && (IsSpace(value.front()) || IsWideSpace(value.back()))) return false;
  // "[k=v]" is a section line.
  if (key.front() == u'[' && !value.empty() && value.back() == u']') return false;
  return whole(section) && whole(key) && whole(value);
}

IniParse ParseIniText(std::u16string text, size_t start, std::u16string* section_name,
                      IniTable* table) {
  const ParseRun run = BeginParse(std::move(text), start, *section_name, *table);
  char16_t* t = run.t;
  const size_t base = run.base, end = run.end;
  size_t live = run.live;
  IniSpan section = run.section;
  EntrySink sink = run.sink;
  size_t stop = std::u16string::npos;
  // Whether the new entries come sorted and unique, as files this model
  // wrote do: seen here, where each name is at hand, and not in a second
  // pass over the table.
  bool sorted = true, repeats = false;
  LineScanner lines(t, run.pos);
  for (;;) {
    const size_t line_start = lines.Next();
    if (line_start >= end) break;
    const BlockMarks window = lines.Window(line_start);  // the marks from line_start on
    const size_t line_end = lines.Next();                // the guard LF at end closes the last line
    const char16_t first = t[line_start];
    bool upper = false;  // some unit of the line up to its end or '=' is A-Z
    IniLineParts line;
    if (line_end - line_start <= 64) {
      // Most lines are all plain units: then the masks alone say what the
      // line is, with nothing to trim or fold.
      const BlockMarks& w = window;
      const size_t length = line_end - line_start;
      const uint64_t inside = length == 64 ? ~uint64_t{0} : (uint64_t{1} << length) - 1;
      const uint64_t plain = w.plain & inside;
      const uint64_t brackets = 1 | (uint64_t{1} << (length - 1));
      if (plain == inside) {
        const uint64_t eq = w.eq & inside;
        if (eq == 0 || (eq & 1) != 0) {  // no '=', or nothing before it
          stop = line_start - base;
          break;
        }
        const size_t at = line_start + LowestBit(eq);
        t[at] = u'\0';
        t[line_end] = u'\0';
        live += line_end - line_start + 1;
        AddEntry(sink, t, section,
                 IniSpan{static_cast<uint32_t>(line_start), static_cast<uint32_t>(at - line_start)},
                 IniSpan{static_cast<uint32_t>(at + 1), static_cast<uint32_t>(line_end - at - 1)},
                 &sorted, &repeats);
        continue;
      }
      if (length > 2 && plain == (inside & ~brackets) && first == u'[' && t[line_end - 1] == u']') {
        t[line_end - 1] = u'\0';
        section = IniSpan{static_cast<uint32_t>(line_start + 1), static_cast<uint32_t>(length - 2)};
        live += length - 1;
        continue;
      }
    }
    if (first != u'[' && !IsWideSpace(first)) {
      // A line that starts with a plain unit: a key line or the end of
      // parsing. Only blanks around the key and the value are looked at one
      // by one.
      const size_t eq = ScanLine(t, line_start, line_end, /*or_equals=*/true, &upper);
      if (eq == line_end || eq == line_start) {
        stop = line_start - base;
        break;
      }
      size_t key_end = eq;
      while (IsSpace(t[key_end - 1])) --key_end;  // stops at the plain first unit
      size_t value_end = line_end;
      while (value_end > eq + 1 && IsWideSpace(t[value_end - 1])) --value_end;
      size_t value_begin = eq + 1;
      while (value_begin < value_end && IsSpace(t[value_begin])) ++value_begin;
      line = {IniLineKind::kKey, line_start, key_end, value_begin, value_end};
    } else {
      ScanLine(t, line_start, line_end, /*or_equals=*/false, &upper);
      line = ClassifyLine(t, line_start, line_end);
      if (line.kind == IniLineKind::kBlank) continue;
      if (line.kind == IniLineKind::kStop) {
        stop = line_start - base;
        break;
      }
    }
    StoreLine(t, line, upper, &section, &live, sink, &sorted, &repeats);
  }
  IniTable::ParsedOrder order;
  order.sorted = sorted;
  order.repeats = repeats;
  return EndParse(run, sink, section, live, stop, &order, section_name, *table);
}

IniParse ParseIniTextLineByLine(std::u16string text, size_t start, std::u16string* section_name,
                                IniTable* table) {
  const ParseRun run = BeginParse(std::move(text), start, *section_name, *table);
  char16_t* t = run.t;
  size_t live = run.live;
  IniSpan section = run.section;
  EntrySink sink = run.sink;
  size_t stop = std::u16string::npos;
  bool sorted = true, repeats = false;  // not trusted: the merge checks the order itself
  // Every line, the empty ones too, unit by unit.
  for (size_t pos = run.pos; pos < run.end;) {
    const size_t line_start = pos;
    size_t line_end = pos;
    while (line_end < run.end && t[line_end] != u'\n') ++line_end;
    pos = line_end + 1;
    const IniLineParts line = ClassifyLine(t, line_start, line_end);
    if (line.kind == IniLineKind::kBlank) continue;
    if (line.kind == IniLineKind::kStop) {
      stop = line_start - run.base;
      break;
    }
    // Folds every unit of the name.
    StoreLine(t, line, /*upper=*/true, &section, &live, sink, &sorted, &repeats);
  }
  return EndParse(run, sink, section, live, stop, nullptr, section_name, *table);
}

void RenderIniText(const IniTable& table, std::u16string* out) {
  const std::vector<IniEntry>& entries = table.entries();
  size_t needed = 0;
  for (const IniEntry& e : entries) needed += e.section.length + e.key.length + e.value.length + 8;
  // Written through a pointer into room made once: a save renders every
  // entry, and appends that each check the capacity cost more than the rest.
  out->resize(needed);
  char16_t* o = out->data();
  auto put = [&](IniSpan s) {
    CopyUnits(o, table.Data(s), s.length);
    o += s.length;
  };
  const IniSpan* last_section = nullptr;
  for (const IniEntry& e : entries) {
    // Keys read before any section header have no name to go under: "[]"
    // would end parsing at the next load and lose every later section.
    if (e.section.length == 0) continue;
    if (last_section == nullptr ||
        ((e.section.offset != last_section->offset || e.section.length != last_section->length) &&
         table.View(e.section) != table.View(*last_section))) {
      *o++ = u'[';
      put(e.section);
      *o++ = u']';
      *o++ = u'\r';
      *o++ = u'\n';
      last_section = &e.section;
    }
    put(e.key);
    *o++ = u'=';
    put(e.value);
    *o++ = u'\r';
    *o++ = u'\n';
  }
  out->resize(static_cast<size_t>(o - out->data()));
}

uint32_t LineNumberAt(std::u16string_view text, size_t offset) {
  uint32_t line = 1;
  const size_t end = std::min(offset, text.size());
  for (size_t i = 0; i < end; ++i) {
    if (text[i] == u'\n' || (text[i] == u'\r' && (i + 1 >= text.size() || text[i + 1] != u'\n')))
      ++line;
  }
  return line;
}

IniScan ScanIniText(std::u16string_view text, const std::function<void(const IniLine&)>& visit) {
  IniScan scan;
  scan.first_bracket = text.find(u'[');
  if (scan.first_bracket == std::u16string_view::npos) return scan;
  IniLine line;
  line.number = LineNumberAt(text, scan.first_bracket);
  const char16_t* t = text.data();
  size_t pos = scan.first_bracket;
  while (pos < text.size()) {
    size_t line_end = pos;
    while (line_end < text.size() && t[line_end] != u'\n' && t[line_end] != u'\r') ++line_end;
    const IniLineParts parts = ClassifyLine(t, pos, line_end);
    line.kind = parts.kind;
    line.text = text.substr(pos, line_end - pos);
    line.name = text.substr(parts.name_begin, parts.name_end - parts.name_begin);
    line.key.clear();
    line.value = {};
    if (parts.kind == IniLineKind::kStop && line.read) {
      line.read = false;
      scan.stop_line = line.number;
    } else if (parts.kind == IniLineKind::kSection) {
      line.section = FoldedAscii(line.name);
    } else if (parts.kind == IniLineKind::kKey) {
      line.key = FoldedAscii(line.name);
      line.value = text.substr(parts.value_begin, parts.value_end - parts.value_begin);
    }
    visit(line);
    if (line_end == text.size()) break;
    const bool cr_lf =
        t[line_end] == u'\r' && line_end + 1 < text.size() && t[line_end + 1] == u'\n';
    pos = line_end + (cr_lf ? 2 : 1);
    ++line.number;
  }
  return scan;
}

}  // namespace popCtrl
