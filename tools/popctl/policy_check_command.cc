// popctl policy check: reads the two policy files line by line as the module
// reads them (ScanIniText shares the parser's classification, the numbers go
// through ParseDecimalInt and DependencyListPieces), walks each key line
// through the policy schema (engine/policy_schema.h), and reports what does
// not read as it looks. It only reads: nothing is created or changed.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "engine/policy_schema.h"
#include "engine/pop_policy.h"
#include "host_folders.h"
#include "output.h"
#include "platform/env.h"
#include "platform/portable/utf.h"
#include "store/data_paths.h"
#include "store/ini_file.h"
#include "store/ini_text.h"
#include "store/show_records.h"
#include "support/wide_text.h"

namespace popctl {

namespace {

namespace pf = popCtrl::platform;
using popCtrl::IniLine;
using popCtrl::IniLineKind;
using pf::Utf16ToUtf8;

using popCtrl::PolicyKey;
using popCtrl::PolicySectionKind;
using popCtrl::PolicyValueKind;

// What one file says, in line order.
class Report {
 public:
  explicit Report(const char16_t* file) : file_(Utf16ToUtf8(file)) {}

  // line 0 is the file as a whole.
  void Finding(uint32_t line, const std::string& text) { Add(line, text, true); }
  void Note(uint32_t line, const std::string& text) { Add(line, text, false); }

  // Prints every entry in line order.
  void Print() {
    for (const Entry& e : Sorted()) {
      const char* kind = e.finding ? "" : "note: ";
      if (e.line == 0)
        std::printf("%s: %s%s\n", file_.c_str(), kind, e.text.c_str());
      else
        std::printf("%s:%u: %s%s\n", file_.c_str(), e.line, kind, e.text.c_str());
    }
  }

  // Adds every entry, in line order, to the array j is in.
  void AddTo(JsonWriter& j) {
    for (const Entry& e : Sorted()) {
      j.BeginObject().Member("file", file_);
      if (e.line == 0) {
        j.MemberNull("line");
      } else {
        j.Member("line", e.line);
      }
      j.Member("kind", e.finding ? "finding" : "note").Member("text", e.text).EndObject();
    }
  }

  // Notes are left out, so they change neither the reported count nor the exit code.
  int Findings() const {
    return static_cast<int>(
        std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.finding; }));
  }

 private:
  struct Entry {
    uint32_t line;
    // AddTo writes the kind as a member of its own, so only Print adds the prefix.
    std::string text;  // without "note: " for notes
    bool finding;
  };
  void Add(uint32_t line, const std::string& text, bool finding) {
    entries_.push_back(Entry{line, text, finding});
  }
  const std::vector<Entry>& Sorted() {
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.line < b.line; });
    return entries_;
  }

  std::string file_;  // the file's name
  std::vector<Entry> entries_;
};

// A value as ParseDecimalInt reads it, and how its text differs from that.
struct Number {
  int32_t read = 0;
  bool digits = false;     // any digit at all (else it reads as 0)
  bool trailing = false;   // text after the digits, which is ignored
  bool saturated = false;  // past the 32-bit range
  bool negative = false;
};

// The value comes from ParseDecimalInt alone; the scan after it only fills the flags. For "12x"
// the scan stops at x with digits and trailing set; for "5000000000" it sets saturated; for "abc"
// it finds no digit and every flag stays false.
Number ReadNumber(std::u16string_view text) {
  Number n;
  n.read = popCtrl::ParseDecimalInt(text);
  // The text is looked at only to say how it differs from what was read.
  size_t i = 0;
  while (i < text.size() && popCtrl::IsWideSpace(text[i])) ++i;
  // Either sign is stepped over, but only '-' sets negative. A lone "-" is negative without
  // digits, which is why callers test digits first.
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) n.negative = text[i++] == u'-';
  uint64_t magnitude = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    n.digits = true;
    // The cap keeps a very long run of digits from wrapping round 64 bits and seeming small again.
    // It lies far above both limits below, and once it is reached further digits leave the
    // magnitude there.
    magnitude = std::min<uint64_t>(magnitude * 10 + (text[i] - u'0'), uint64_t{1} << 40);
  }
  // Anything left after the last digit counts, a blank too. Text without digits is not called
  // trailing, since it is reported as no number at all.
  n.trailing = n.digits && i < text.size();
  // The negative side reaches one further: -2147483648 still fits, while 2147483648 does not.
  n.saturated = magnitude > (n.negative ? 2147483648u : 2147483647u);
  return n;
}

// The key line as written.
std::string AsWritten(const IniLine& line) { return Utf16ToUtf8(popCtrl::TrimWideSpace(line.text)); }

// What a section's settings govern, for the consequences of its values.
struct Subject {
  std::string refused;   // what a limit of 0 refuses
  std::string switched;  // what a switch of 0 turns off
  std::string whose;     // whose pops an interval spaces
};

Subject CategorySubject(const std::string& category) {
  return {"every pop of category " + category + " is refused",
          "category " + category + " is switched off: every pop of it is refused",
          "category " + category};
}

Subject PopSubject(const std::string& pop) {
  const std::string name = "pop \"" + pop + "\"";
  return {name + " is always refused", name + " is switched off", name};
}

// The last field is empty because it is used only in interval texts, and the section for all pops
// reads no interval.
const Subject kAllPopsSubject = {"every pop is refused", "every pop is switched off", ""};

// What a value of 0 does to the section's pops.
std::string ZeroConsequence(const PolicyKey& key, const Subject& subject) {
  // Compared by address, so this holds for the schema's own object and not for a copy of it. It
  // has to come before the switch, which would otherwise give the general text for the key's kind.
  if (&key == &popCtrl::kCheckHqKey) return "the dependent categories are asked for every user";
  switch (key.kind) {
    case PolicyValueKind::kSwitch:
      return subject.switched;
    case PolicyValueKind::kLimit:
      return subject.refused;
    case PolicyValueKind::kInterval:
      return "no minimum interval for " + subject.whose;
    case PolicyValueKind::kDependencyList:
      // CheckLines hands dependency lists to CheckDependencies, so they have no consequence text
      // here.
      break;
  }
  return std::string();
}

// Reports a number that reads as something other than it looks.
void CheckNumber(const IniLine& line, const PolicyKey& key, const Subject& subject,
                 Report* report) {
  // A line gets at most one entry, from the first test that fits: no digits, past the range,
  // trailing text, then a negative limit or interval. So "-5x" is reported for its trailing text
  // and not for its sign. A plain 0 gets no entry, since it reads as it looks.
  const Number n = ReadNumber(line.value);
  const std::string what = AsWritten(line);
  // The same bits read as unsigned: -1 becomes 4294967295, which is what the text shows for the
  // kinds IsUnsignedPolicyValue names.
  const uint32_t as_unsigned = static_cast<uint32_t>(n.read);
  const std::string consequence = n.read == 0 ? ZeroConsequence(key, subject) : std::string();
  // Empty unless the value reads as 0, so the sentences below can append it without a test of
  // their own.
  const std::string tail = consequence.empty() ? "" : ": " + consequence;
  if (!n.digits) {
    report->Finding(line.number, what + " is not a number and reads as 0" + tail);
    return;
  }
  const std::string read = popCtrl::IsUnsignedPolicyValue(key.kind) ? std::to_string(as_unsigned)
                                                                    : std::to_string(n.read);
  if (n.saturated) {
    report->Finding(line.number, what + " is past 32 bits and reads as " + read + tail);
    return;
  }
  if (n.trailing) {
    report->Finding(line.number,
                    what + " reads as " + read + ": the text after the number is ignored" + tail);
    return;
  }
  if (n.negative && n.read != 0 && key.kind == PolicyValueKind::kLimit) {
    // -1 is the usual way to write "no limit"; other negatives are likelier slips.
    const std::string text = what + " reads as " + read + " (limits are unsigned): no daily limit";
    if (n.read == -1)
      report->Note(line.number, text);
    else
      report->Finding(line.number, text);
    return;
  }
  // Read as unsigned, -1 is 4294967295 minutes, more than 8,000 years, so the interval never runs
  // out after the first show. A negative switch gets no entry, as no test here covers it.
  if (n.negative && n.read != 0 && key.kind == PolicyValueKind::kInterval) {
    report->Finding(line.number, what + " reads as " + read +
                                     " minutes (intervals are unsigned): " + subject.whose +
                                     " shows once and then never again");
  }
}

void CheckDependencies(const IniLine& line, int32_t category, int32_t check_hq,
                       const std::set<std::u16string>& sections, Report* report) {
  const std::string what = AsWritten(line);
  // An empty list gives neither the note nor any finding when it has no pieces. The note is added
  // once for the line, the findings below once for each piece at fault.
  const std::vector<std::u16string_view> pieces = popCtrl::DependencyListPieces(line.value);
  if (check_hq != 0 && !pieces.empty())
    report->Note(line.number,
                 what +
                     ": with checkhq on (the default; [com] of spctrl.dat) the quality gate "
                     "asks the dependent categories only for users it does not class Normal, "
                     "so for most users they do nothing; checkhq=0 makes them count for "
                     "everyone");
  // Each piece is read as the module reads it (ReadNumber uses its conversion).
  for (const std::u16string_view text : pieces) {
    // Tests run from form to meaning, and a piece gets only the first that fits. In the section of
    // category 5, the piece "5" is reported as naming itself, while "5x" is reported only as
    // reading as category 5.
    const Number n = ReadNumber(text);
    const std::string piece = Utf16ToUtf8(text);
    const std::string number = std::to_string(n.read);
    if (!n.digits) {
      report->Finding(line.number, what + ": " +
                                       (popCtrl::TrimWideSpace(text).empty()
                                            ? std::string("an empty piece")
                                            : "the piece \"" + piece + "\" is not a number and") +
                                       " reads as category 0");
    } else if (n.saturated || n.trailing) {
      report->Finding(line.number, what + ": the piece \"" + piece + "\" reads as category " +
                                       number);
    } else if (n.read == category) {
      // Comes before the lookup in sections, so a category that names itself is told that and not
      // whether its section exists.
      report->Finding(line.number, what + ": names category " + number + " itself");
    } else if (sections.count(popCtrl::CategorySection(n.read)) == 0) {
      report->Finding(line.number,
                      what + ": names category " + number + ", which has no section in pcctrl.dat");
    }
  }
}

// Why a line ends parsing.
std::string StopReason(const IniLine& line) {
  // The line must not be blank, since text[0] and text.back() need at least one character. Blank
  // lines have a kind of their own and do not reach this function.
  const std::u16string_view text = popCtrl::TrimWideSpace(line.text);
  if (text[0] == u';' || text[0] == u'#') return "the format has no comments";
  if (text[0] == u'[' && text.back() == u']') return "a section line needs a name";
  if (text.find(u'=') != std::u16string_view::npos) return "a key line needs a key before '='";
  return "neither a [section] line nor a key=value line";
}

// What is lost after the line that ended parsing.
std::string LostAfter(const std::vector<IniLine>& lines, size_t stop,
                      const std::string& stop_section) {
  // Say parsing stops in [1] and is followed by a key, [2], a key, [2] again and a key. All five
  // lines count, but [2] is named once: "5 lines after it (the rest of [1], section [2]) are
  // ignored".
  size_t count = 0;
  bool rest_of_section = false;
  std::vector<std::u16string> sections;  // folded
  std::string names;                      // as written
  for (size_t i = stop + 1; i < lines.size(); ++i) {
    const IniLine& l = lines[i];
    if (l.kind == IniLineKind::kBlank) continue;
    ++count;
    if (l.kind == IniLineKind::kSection) {
      // Compared by folded name, so a section repeated in other letter case is not listed twice.
      // The line itself has been counted by now.
      if (std::find(sections.begin(), sections.end(), l.section) != sections.end()) continue;
      names += (sections.empty() ? "[" : ", [") + Utf16ToUtf8(l.name) + "]";
      sections.push_back(l.section);
    } else if (l.kind == IniLineKind::kKey && sections.empty() && !l.section.empty()) {
      rest_of_section = true;
    }
  }
  if (count == 0) return "nothing follows it now, but whatever is added below it will be ignored";
  std::string parts;
  if (rest_of_section) parts = "the rest of [" + stop_section + "]";
  if (!sections.empty()) {
    if (!parts.empty()) parts += ", ";
    parts += (sections.size() == 1 ? "section " : "sections ") + names;
  }
  std::string text = std::to_string(count) + (count == 1 ? " line" : " lines") + " after it";
  if (!parts.empty()) text += " (" + parts + ")";
  return text + (count == 1 ? " is ignored" : " are ignored");
}

enum class PolicyFile { kCategories, kPops };

// "s, c, i and d": the keys the section kind is read for.
std::string KeysReadText(PolicySectionKind kind) {
  const std::vector<const PolicyKey*>& keys = popCtrl::PolicySectionKeys(kind);
  std::string text;
  for (size_t i = 0; i < keys.size(); ++i) {
    // With three keys the second gets ", " and the third " and ", giving "s, c and i"; a single
    // key gets neither.
    if (i > 0) text += i + 1 == keys.size() ? " and " : ", ";
    text += Utf16ToUtf8(keys[i]->name);
  }
  return text;
}

// Why the section kind reads no key of this name: what it reads, and where
// the key belongs when another section of the same file reads it.
std::string UnknownKeyText(PolicySectionKind kind, const std::u16string& key) {
  // Both sections of the pops file look a key up in each other's schema, so a known key in the
  // wrong place gets a hint where it belongs.
  const std::string all_pops = "[" + Utf16ToUtf8(popCtrl::kAllPopsSection) + "]";
  switch (kind) {
    case PolicySectionKind::kCategory:
      return "a category's section is read for " + KeysReadText(kind) + " only";
    case PolicySectionKind::kAllPops:
      // Of a pop's keys, only the interval is not read here.
      return all_pops + " is read for " + KeysReadText(kind) + " only" +
             (popCtrl::FindPolicyKey(PolicySectionKind::kPop, key) != nullptr
                  ? " (intervals are set per pop)"
                  : "");
    case PolicySectionKind::kPop:
      break;
  }
  return "a pop's section is read for " + KeysReadText(kind) + " only" +
         (popCtrl::FindPolicyKey(PolicySectionKind::kAllPops, key) != nullptr
              ? " (" + Utf16ToUtf8(key) + " belongs in " + all_pops + ")"
              : "");
}

void CheckLines(const std::vector<IniLine>& lines, PolicyFile file, int32_t check_hq,
                Report* report) {
  // Sections as the model has them: with at least one key read.
  std::set<std::u16string> sections;
  // A pass of its own, because a dependency list may name a category whose section comes further
  // down. Sections whose keys all lie after the stop are left out.
  for (const IniLine& l : lines)
    if (l.read && l.kind == IniLineKind::kKey) sections.insert(l.section);

  struct Header {
    uint32_t line;     // the first line naming the section
    std::string name;  // as written there
  };
  // The first header's spelling and line are kept, and later messages quote those however the
  // section is written the next time.
  std::map<std::u16string, Header> headers;  // by folded name
  std::map<std::pair<std::u16string, std::u16string>, uint32_t> keys;  // -> first line
  std::set<std::u16string> unread_sections;  // category sections no lookup finds
  for (size_t i = 0; i < lines.size(); ++i) {
    const IniLine& l = lines[i];
    // Looked up before the line is handled: for a section line, a hit means a repeat; for a key
    // line, it gives the name of the section the key is in.
    const auto header = headers.find(l.section);
    const std::string section = header == headers.end() ? "" : header->second.name;
    if (l.kind == IniLineKind::kStop && !l.read) {
      report->Finding(l.number, "parsing stops here: " + StopReason(l) + "; " +
                                    LostAfter(lines, i, section));
      // LostAfter has summed up the remaining lines, so they are not checked one by one.
      break;
    }
    if (l.kind == IniLineKind::kSection) {
      if (header != headers.end()) {
        report->Finding(l.number, "section [" + Utf16ToUtf8(l.name) + "] again (first at line " +
                                      std::to_string(header->second.line) +
                                      "): its keys join the earlier ones and a key set in both "
                                      "takes the later value");
      } else {
        headers.emplace(l.section, Header{l.number, Utf16ToUtf8(l.name)});
      }
      if (file == PolicyFile::kCategories && !popCtrl::IsCategorySection(l.section) &&
          unread_sections.insert(l.section).second) {
        const Number n = ReadNumber(l.section);
        report->Finding(l.number, "section " + Utf16ToUtf8(popCtrl::TrimWideSpace(l.text)) +
                                      " is never read: " +
                                      (n.digits && !n.trailing && !n.saturated
                                           ? "categories are looked up as [" +
                                                 std::to_string(n.read) + "]"
                                           : std::string("it is not a category number")));
      }
      continue;
    }
    if (l.kind != IniLineKind::kKey) continue;
    if (l.section.empty()) {
      report->Finding(l.number, AsWritten(l) + " is under no section and never read");
      continue;
    }
    const std::string key_name = Utf16ToUtf8(l.name);
    // On a repeat emplace changes nothing and returns the old entry, so a third setting also
    // points to the line of the first.
    const auto [first_key, first] = keys.emplace(std::make_pair(l.section, l.key), l.number);
    if (!first)
      report->Finding(l.number, key_name + " is set again in [" + section + "] (first at line " +
                                    std::to_string(first_key->second) +
                                    "): this later value wins");
    // Placed after the test for repeats, so those are still reported in an unread section, but its
    // keys and values are not judged.
    if (unread_sections.count(l.section) != 0) continue;  // said at its header

    const PolicySectionKind kind = file == PolicyFile::kCategories
                                       ? PolicySectionKind::kCategory
                                       : popCtrl::PopPolicySectionKind(l.section);
    const PolicyKey* key = popCtrl::FindPolicyKey(kind, l.key);
    if (key == nullptr) {
      report->Finding(l.number, "unknown key " + key_name + ": " + UnknownKeyText(kind, l.key));
      continue;
    }
    // Split off before CheckNumber, which would take the list for a single number and call the
    // rest of it trailing text.
    if (key->kind == PolicyValueKind::kDependencyList) {
      CheckDependencies(l, popCtrl::ParseDecimalInt(l.section), check_hq, sections, report);
      continue;
    }
    const Subject subject = kind == PolicySectionKind::kCategory ? CategorySubject(section)
                            : kind == PolicySectionKind::kPop    ? PopSubject(section)
                                                                 : kAllPopsSubject;
    CheckNumber(l, *key, subject, report);
  }
}

// check_hq: "checkhq" as the module reads it, for what the dependent lists do.
void CheckFile(const std::u16string& path, PolicyFile file, int32_t check_hq, Report* report) {
  // Asked first so that a folder gets its own message and not a read error. A failed Stat is
  // passed over, since the read below reports what is wrong; the size it gives serves the message
  // for a file that is too large.
  pf::FileInfo info;
  if (pf::Env::Get()->Stat(path, &info) == pf::Status::kOk && info.is_directory) {
    report->Finding(0, "a folder, not a file: the module reads nothing; all defaults apply");
    return;
  }
  pf::Buffer bytes;
  pf::Status status = pf::Status::kOk;
  switch (popCtrl::ReadIniFileBytes(path, &bytes, &status)) {
    case popCtrl::IniLoadResult::kLoaded:
      break;
    case popCtrl::IniLoadResult::kMissing:
      // A missing file is a note, so it does not make the check fail.
      report->Note(0, "missing: all defaults apply");
      return;
    case popCtrl::IniLoadResult::kTooLarge:
      report->Finding(0, std::to_string(info.size) + " bytes, over the " +
                             std::to_string(popCtrl::kMaxIniFileBytes) +
                             " the module reads: it reads the file as empty; all defaults apply");
      return;
    default:
      report->Finding(0, "cannot be read (" + Utf16ToUtf8(pf::StatusText(status)) +
                             "): the module reads nothing; all defaults apply");
      return;
  }
  const char* data = bytes.data();
  const size_t size = bytes.size();
  std::u16string text;
  const bool whole = popCtrl::DecodeIniFileBytes(data, size, /*cr_to_lf=*/false, &text);
  std::vector<IniLine> lines;
  // Lines are collected before any is judged, because CheckLines goes over them twice and
  // LostAfter looks ahead from the stop.
  const popCtrl::IniScan scan =
      popCtrl::ScanIniText(text, [&lines](const IniLine& line) { lines.push_back(line); });
  const bool any_read = std::any_of(lines.begin(), lines.end(), [](const IniLine& l) {
    return l.read && l.kind == IniLineKind::kKey;
  });

  // Returns after one finding, as the zero bytes and odd characters found further on would all
  // have this same cause. The size test keeps data[1] within the file.
  if (size >= 2 && ((data[0] == '\xFF' && data[1] == '\xFE') ||
                    (data[0] == '\xFE' && data[1] == '\xFF'))) {
    report->Finding(0, std::string("UTF-16 text (starts with ") +
                           (data[0] == '\xFF' ? "FF FE" : "FE FF") +
                           "): the module reads UTF-8 and stops at the first zero byte, so it " +
                           (any_read ? "reads garbage from it" : "reads the file as empty; all "
                                                                 "defaults apply") +
                           ". Save it as UTF-8");
    return;
  }
  if (!whole) {
    // The zero byte itself is in the count: at offset 100 of 250 bytes, the text says 150. The
    // decoded text ends where the zero byte was, so its size gives the line number.
    const size_t zero = static_cast<const char*>(std::memchr(data, 0, size)) - data;
    report->Finding(popCtrl::LineNumberAt(text, text.size()),
                    "a zero byte (binary content?): the module reads nothing after it (" +
                        std::to_string(size - zero) + " bytes)");
  }
  const size_t bad = text.find(u'\uFFFD');
  if (bad != std::u16string::npos)
    report->Finding(popCtrl::LineNumberAt(text, bad),
                    "the first bytes that are not UTF-8 (read as U+FFFD): is it a text file?");
  // Without a bracket, first_bracket is npos and this is the whole text, which the test for an
  // empty file below relies on.
  const std::u16string_view before =
      std::u16string_view(text).substr(0, std::min(scan.first_bracket, text.size()));
  // U+FEFF counts as blank, so a file with nothing but a byte order mark is noted as empty.
  const bool blank_before = std::all_of(before.begin(), before.end(), [](char16_t c) {
    return popCtrl::IsWideSpace(c) || c == u'\uFEFF';
  });
  if (scan.first_bracket == std::u16string_view::npos) {
    if (blank_before)
      report->Note(0, "empty: all defaults apply");
    else
      report->Finding(0, "no [section] line: the module reads nothing; all defaults apply");
    return;
  }
  // Only the first '=' is looked for, so however many keys stand there, they give one finding at
  // the first one's line.
  const size_t eq = before.find(u'=');
  if (eq != std::u16string_view::npos)
    report->Finding(popCtrl::LineNumberAt(text, eq),
                    "not read: keys before the first [section] line belong to no section");
  CheckLines(lines, file, check_hq, report);
}

}  // namespace

int RunPolicyCheck(bool json) {
  if (const int code = CheckHostFolders(/*root_must_exist=*/true)) return code;
  const std::u16string folder = popCtrl::GetPolicyFolder();
  popCtrl::PopPolicy policy;
  // Has to come before GetCheckHq below, which should answer from the files as they are now. That
  // value matters only for dependency lists, so the pops file is merely handed it along.
  policy.Reload();
  Report categories(popCtrl::kPolicyFileName), pops(popCtrl::kSwitchPolicyFileName);
  CheckFile(popCtrl::GetPolicyPath(), PolicyFile::kCategories, policy.GetCheckHq(), &categories);
  CheckFile(popCtrl::GetSwitchPolicyPath(), PolicyFile::kPops, policy.GetCheckHq(), &pops);
  // Counted before anything is printed, because the JSON document gives the number ahead of the
  // entries.
  const int findings = categories.Findings() + pops.Findings();
  if (json) {
    JsonWriter j;
    j.BeginObject().Member("folder", folder).Member("findings", findings);
    j.Key("entries").BeginArray();
    categories.AddTo(j);
    pops.AddTo(j);
    j.EndArray().EndObject().Print();
  } else {
    categories.Print();
    pops.Print();
    // Notes may have been printed above this line, and the check still reports no findings.
    if (findings == 0) {
      std::printf("policy check: no findings in %s\n", Utf16ToUtf8(folder).c_str());
    } else {
      std::printf("policy check: %d finding%s in %s\n", findings, findings == 1 ? "" : "s",
                  Utf16ToUtf8(folder).c_str());
    }
  }
  // Scripts can go by this in both forms of output: 1 for any finding, 0 when there are none or
  // only notes. A failed folder check returns its own code earlier.
  return findings == 0 ? 0 : 1;
}

}  // namespace popctl
