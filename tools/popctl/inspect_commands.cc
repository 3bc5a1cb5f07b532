// popctl's inspection commands: what the module keeps, read as it reads it.
// They run in popctl itself, on the data root it acts for, and write
// nothing.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "engine/pop_policy.h"
#include "explain_command.h"
#include "help_format.h"
#include "host_folders.h"
#include "output.h"
#include "platform/env.h"
#include "platform/named_event.h"
#include "platform/portable/utf.h"
#include "quality/user_quality.h"
#include "store/data_paths.h"
#include "store/ini_encrypt.h"
#include "store/pop_event_manager.h"
#include "store/show_records.h"
#include "support/wide_text.h"
#include "support/ztime.h"

namespace popctl {

namespace {

namespace pf = popCtrl::platform;
using pf::Utf16ToUtf8;
using popCtrl::IniLine;
using popCtrl::IniLineKind;
using popCtrl::IniLoadResult;

// The "<file>.bad-<time>" files beside the day files and the event record.
std::vector<std::string> SetAsideFiles() {
  // Looks in the record folder and in the day folder, and matches the mark anywhere in a file's
  // name.
  std::vector<std::string> found;
  for (const std::u16string& folder : {popCtrl::GetRecordFolder(), popCtrl::GetDayRecordFolder()}) {
    std::vector<pf::FolderEntry> entries;
    // A folder that cannot be listed, such as one not made yet, adds nothing and is not an error.
    if (pf::Env::Get()->ListFolder(folder, u"", &entries) != pf::Status::kOk) continue;
    for (const pf::FolderEntry& entry : entries)
      if (entry.name.find(u".bad-") != std::u16string::npos)
        found.push_back(Utf16ToUtf8(folder + u"/" + entry.name));
  }
  // Sorted by whole path, so the output does not depend on the order in which the system lists a
  // folder.
  std::sort(found.begin(), found.end());
  return found;
}

// One line of a table as a save would write it.
struct TableLine {
  IniLineKind kind;        // kSection or kKey
  std::u16string section;  // folded: the section's name, or the one the key is in
  std::u16string key;      // kKey: folded
  std::u16string text;     // the line
  std::u16string value;    // kKey
};

// A state file read as the module reads it: the table it makes, and the
// lines after the one that ended reading, which the module does not count.
struct StateFileReading {
  // How the load ended; lines is filled for kLoaded and kIncomplete, and stays empty for the
  // others.
  IniLoadResult load = IniLoadResult::kNone;
  // The line that ended reading; shown to the user for kIncomplete alone.
  uint32_t stop_line = 0;
  std::vector<TableLine> lines;                           // of the table, as saved
  std::vector<std::pair<uint32_t, std::u16string>> rest;  // unread lines: number, text
};

// Reads in two passes. The first loads the file through the module's own model and lists the table
// that came out of it. The second, made when reading stopped early, goes back to the raw file for
// the lines the model left out.
StateFileReading ReadStateFile(const std::u16string& path, bool scrambled) {
  popCtrl::ZIniWrapEx plain;
  popCtrl::ZIniEncrypt day_file;
  // Both models exist, and the reference picks one, so the code below is the same for scrambled
  // and plain files.
  popCtrl::ZIniWrapEx& model = scrambled ? day_file : plain;
  model.Load(path, 0);
  StateFileReading r;
  r.load = model.last_load();
  r.stop_line = model.stop_line();
  if (r.load != IniLoadResult::kLoaded && r.load != IniLoadResult::kIncomplete) return r;
  // Scans the text the model would save, not the file, so the lines show what was understood. The
  // strings are copied because they must outlive the scanned text.
  popCtrl::ScanIniText(model.PlainText(), [&r](const IniLine& line) {
    if (line.kind == IniLineKind::kSection || line.kind == IniLineKind::kKey)
      r.lines.push_back({line.kind, line.section, line.key, std::u16string(line.text),
                         std::u16string(line.value)});
  });
  if (r.load != IniLoadResult::kIncomplete) return r;
  // What the file holds from the line that ended reading on, as it stands.
  pf::Buffer bytes;
  // If the file cannot be read this second time, the table is still returned, with no unread
  // lines.
  if (popCtrl::ReadIniFileBytes(path, &bytes) != IniLoadResult::kLoaded) return r;
  std::u16string text;
  popCtrl::DecodeIniFileBytes(bytes.data(), bytes.size(), /*cr_to_lf=*/false, &text);
  // Unscrambled after decoding, since it works on characters and not on the file's bytes.
  if (scrambled) text = popCtrl::UnscrambleText(text);
  popCtrl::ScanIniText(text, [&r](const IniLine& line) {
    // The scan covers the whole text again; the lines already in the table are marked as read and
    // skipped.
    if (!line.read) r.rest.emplace_back(line.number, std::u16string(line.text));
  });
  return r;
}

// The members every state-file document starts with.
void JsonReading(JsonWriter& j, const std::u16string& path, const StateFileReading& r) {
  // An incomplete file counts as found, because the part before the stop is in use.
  const bool found = r.load == IniLoadResult::kLoaded || r.load == IniLoadResult::kIncomplete;
  j.Member("file", path).Member("found", found).Member("read", ReadingName(r.load));
  if (r.load == IniLoadResult::kIncomplete) {
    j.Member("stop_line", r.stop_line);
  } else {
    j.MemberNull("stop_line");
  }
  // Written even when nothing was left unread, as an empty array, so the document has the same
  // members either way.
  j.Key("unread").BeginArray();
  for (const auto& [number, text] : r.rest)
    j.BeginObject().Member("line", number).Member("text", text).EndObject();
  j.EndArray();
}

// Each line begins with a semicolon, which sets these remarks apart from the table lines printed
// before them.
void PrintRest(const StateFileReading& r) {
  if (r.load != IniLoadResult::kIncomplete) return;
  std::printf("; reading stopped at line %u: the rest of the file is not counted", r.stop_line);
  // Ends the line begun above: with a bare newline when there is nothing to show, or with a
  // lead-in to the lines that follow.
  std::printf(r.rest.empty() ? "\n" : "; it reads:\n");
  for (const auto& [number, text] : r.rest) std::printf(";   %s\n", Utf16ToUtf8(text).c_str());
}

// The time a stored value holds, as the files keep it (low 32 bits).
uint32_t StoredTime(std::u16string_view value) {
  // A negative number wraps round instead of being refused: -1 becomes 4294967295.
  return static_cast<uint32_t>(popCtrl::ParseDecimalInt(value));
}

// Filled by the parser. An empty date means today, and an empty file means the day's own record;
// the parser refuses the two options together.
struct RecordsArgs {
  std::string date;
  std::string file;
  bool json = false;
  bool raw = false;
};

// The event record and its set-aside copies are plain text; day files are
// scrambled.
bool IsEventRecordFile(const std::u16string& path) {
  // Without a separator find_last_of gives npos, and npos + 1 is 0, so the whole path is taken as
  // the name.
  const std::u16string name = path.substr(path.find_last_of(u"/\\") + 1);
  // Compares the start of the name alone, so a copy with a suffix such as ".bad-20261225143747"
  // still counts as the event record.
  return name.rfind(popCtrl::kEventFileName, 0) == 0;
}

// Serves two requests: a day's record, found through the data root, or a file named by the user.
// They differ in what a missing file means: for a day it is an ordinary answer and gives 1, for a
// named file it is an error and gives 2.
int RunRecords(const RecordsArgs& a) {
  const bool named = !a.file.empty();
  // A named file is opened by its own path, so the data root need not exist for it.
  if (const int code = CheckHostFolders(/*root_must_exist=*/!named)) return code;
  std::u16string day;
  std::u16string path;
  if (named) {
    path = pf::Utf8ToUtf16(a.file);
  } else {
    day = a.date.empty() ? popCtrl::GetTodayUtcDate() : DayArgument(a.date);
    // Today's date is taken as it comes; an empty day here stands for a --date that could not be
    // read as one.
    if (day.empty()) {
      PrintError("--date %s: not a date; give a UTC date as YYYYMMDD or YYYY-MM-DD",
                 a.date.c_str());
      return 2;
    }
    path = popCtrl::GetDayRecordPath(day);
  }
  // The name alone decides whether the text is unscrambled, so a day file renamed to start like
  // the event record would be read as plain text.
  const StateFileReading r = ReadStateFile(path, !IsEventRecordFile(path));
  const bool found = r.load == IniLoadResult::kLoaded || r.load == IniLoadResult::kIncomplete;
  if (named && !found) {
    // A file the command was asked to read.
    PrintError("%s: %s", a.file.c_str(),
               r.load == IniLoadResult::kMissing    ? "no such file"
               : r.load == IniLoadResult::kTooLarge ? "over 2097152 bytes, which the module "
                                                      "does not read"
                                                    : "cannot be read");
    // A file that is too large is there but not usable, which counts as 1; one that is missing or
    // unreadable gives 2.
    return r.load == IniLoadResult::kTooLarge ? 1 : 2;
  }
  // Files the module could not use and moved aside keep their counts for
  // whoever reads them.
  const std::vector<std::string> aside = named ? std::vector<std::string>() : SetAsideFiles();
  if (a.json) {
    JsonWriter j;
    j.BeginObject();
    if (named) {
      j.MemberNull("date");
    } else {
      j.Member("date", day);
    }
    JsonReading(j, path, r);
    j.Key("sections").BeginObject();
    // Says whether a section's object is still open. The table is a flat list, so a section ends
    // where the next one starts, and the last is closed after the loop.
    bool open = false;
    for (const TableLine& line : r.lines) {
      if (line.kind == IniLineKind::kSection) {
        if (open) j.EndObject();
        j.Key(Utf16ToUtf8(line.section)).BeginObject();
        open = true;
      } else {
        j.Member(Utf16ToUtf8(line.key), line.value);
      }
    }
    if (open) j.EndObject();
    j.EndObject();
    if (!named) {
      j.Key("set_aside").BeginArray();
      for (const std::string& file : aside) j.String(file);
      j.EndArray();
    }
    j.EndObject().Print();
    return found ? 0 : 1;
  }
  if (found) {
    for (const TableLine& line : r.lines) {
      std::string text = Utf16ToUtf8(line.text);
      // Just the last-show time is rewritten for the reader; the other lines are printed as a save
      // would write them.
      if (line.kind == IniLineKind::kKey && line.key == popCtrl::kLastTimeKey)
        text = Utf16ToUtf8(line.key) + "=" + TimeWithLocal(StoredTime(line.value), a.raw);
      std::printf("%s\n", text.c_str());
    }
    PrintRest(r);
  } else {
    // Reached for a day alone, since a named file that was not found has already returned; day is
    // therefore set.
    std::printf("no records for %s (%s)\n", Utf16ToUtf8(day).c_str(), Utf16ToUtf8(path).c_str());
  }
  if (!aside.empty()) {
    std::printf(
        "set-aside files (the module could not read them whole; popctl records --file "
        "shows one):\n");
    for (const std::string& file : aside) std::printf("  %s\n", file.c_str());
  }
  return found ? 0 : 1;
}

// Looks up the live event by the name the event manager gives the category, so the answer
// describes this moment and not the stored stamp.
const char* EventState(int32_t category) {
  // A peek takes no handle: looking changes nothing.
  switch (pf::PeekNamedEvent(popCtrl::PopEventManager::FormatEventName(category))) {
    case pf::EventPeek::kSignalled:
      return "on screen";
    case pf::EventPeek::kNotSignalled:
      return "not set";
    case pf::EventPeek::kAbsent:
      break;
  }
  return "absent";
}

// Joins two sources: the record file supplies the categories and their stamps, and the live named
// events supply the state beside each. A category without a key in the file is not listed, even if
// its event is live.
int RunEvents(bool json, bool raw) {
  if (const int code = CheckHostFolders(/*root_must_exist=*/true)) return code;
  const std::u16string path = popCtrl::GetEventFilePath();
  const StateFileReading r = ReadStateFile(path, /*scrambled=*/false);
  const bool found = r.load == IniLoadResult::kLoaded || r.load == IniLoadResult::kIncomplete;
  if (json) {
    JsonWriter j;
    j.BeginObject();
    JsonReading(j, path, r);
    j.Key("events").BeginArray();
    for (const TableLine& line : r.lines) {
      // The document carries event keys alone; the text form below also prints the lines skipped
      // here, unchanged.
      if (line.kind != IniLineKind::kKey || line.section != popCtrl::kEventSection) continue;
      const int32_t category = popCtrl::ParseDecimalInt(line.key);
      j.BeginObject()
          .Member("category", category)
          .Member("stamp", StoredTime(line.value))
          .Member("state", EventState(category))
          .EndObject();
    }
    j.EndArray().EndObject().Print();
    return found ? 0 : 1;
  }
  if (!found) {
    std::printf("no event record (%s)\n", Utf16ToUtf8(path).c_str());
    return 1;
  }
  // Each "evt" key is a category; say whether its event is live right now.
  for (const TableLine& line : r.lines) {
    if (line.kind != IniLineKind::kKey || line.section != popCtrl::kEventSection) {
      std::printf("%s\n", Utf16ToUtf8(line.text).c_str());
      continue;
    }
    std::printf("%s=%s    ; %s\n", Utf16ToUtf8(line.key).c_str(),
                TimeWithLocal(StoredTime(line.value), raw).c_str(),
                EventState(popCtrl::ParseDecimalInt(line.key)));
  }
  PrintRest(r);
  return 0;
}

// Shows the switch, limit and interval that hold for the category, for the pop if one is named,
// and for all pops together. It reports values and does not judge them, so once the folders pass
// the check the result is 0.
int RunPolicy(int32_t category, const std::string& pop_name, bool json) {
  if (const int code = CheckHostFolders(/*root_must_exist=*/true)) return code;
  popCtrl::PopPolicy policy;
  // A new policy object is filled from the files here, before the first value is asked for.
  policy.Reload();
  const std::vector<int32_t> dependents = policy.GetDependentCategories(category);
  const std::u16string name = pf::Utf8ToUtf16(pop_name);
  if (json) {
    JsonWriter j;
    j.BeginObject()
        .Key("category")
        .BeginObject()
        .Member("number", category)
        .Member("s", policy.GetCategorySwitch(category))
        .Member("c", static_cast<uint32_t>(policy.GetCategoryLimit(category)))
        .Member("i", static_cast<uint32_t>(policy.GetCategoryInterval(category)));
    // Still inside the category object; the two calls after the loop close the array and then that
    // object.
    j.Key("d").BeginArray();
    for (int32_t d : dependents) j.Int(d);
    j.EndArray().EndObject();
    // Null and not left out, so a script can tell that no pop was asked about.
    if (pop_name.empty()) {
      j.MemberNull("pop");
    } else {
      j.Key("pop")
          .BeginObject()
          .Member("name", pop_name)
          .Member("s", policy.GetPopSwitch(name))
          .Member("c", static_cast<uint32_t>(policy.GetPopLimit(name)))
          .Member("i", static_cast<uint32_t>(policy.GetPopInterval(name)))
          .EndObject();
    }
    j.Key("all_pops")
        .BeginObject()
        .Member("s", policy.GetAllPopsSwitch())
        .Member("c", static_cast<uint32_t>(policy.GetAllPopsLimit()))
        .Member("checkhq", policy.GetCheckHq())
        .EndObject()
        .EndObject()
        .Print();
    return 0;
  }
  std::printf("category %d: s=%d c=%u i=%u d=", category, policy.GetCategorySwitch(category),
              static_cast<uint32_t>(policy.GetCategoryLimit(category)),
              static_cast<uint32_t>(policy.GetCategoryInterval(category)));
  // Empty before the first number and a bar from then on: 3 and 5 print as "d=3|5", and no
  // dependents as "d=".
  const char* sep = "";
  for (int32_t d : dependents) {
    std::printf("%s%d", sep, d);
    sep = "|";
  }
  std::printf("\n");
  if (!pop_name.empty()) {
    std::printf("pop %s: s=%d c=%u i=%u\n", Printable(pop_name).c_str(), policy.GetPopSwitch(name),
                static_cast<uint32_t>(policy.GetPopLimit(name)),
                static_cast<uint32_t>(policy.GetPopInterval(name)));
  }
  std::printf("all pops: s=%d c=%u checkhq=%d\n", policy.GetAllPopsSwitch(),
              static_cast<uint32_t>(policy.GetAllPopsLimit()), policy.GetCheckHq());
  return 0;
}

// The class goes into the output and not into the exit code, which is 0 for whatever class is
// found.
int RunQuality(bool json) {
  if (const int code = CheckHostFolders(/*root_must_exist=*/true)) return code;
  const int32_t quality = popCtrl::DetectUserQuality();
  const char* name = UserClassName(quality);
  if (json) {
    JsonWriter().BeginObject().Member("quality", quality).Member("class", name).EndObject().Print();
  } else {
    std::printf("user quality: %d (%s)\n", quality, name);
  }
  return 0;
}

constexpr char kJsonHelp[] = "One JSON document instead of text";
constexpr char kRawHelp[] = "Times as numbers alone, without the local date and time";

}  // namespace

void AddInspectCommands(CLI::App& app) {
  // The parser keeps references to these variables and the actions run after this function
  // returns, so they are static; locals would be gone by then.
  static RecordsArgs records_args;
  auto* records = app.add_subcommand(
      "records",
      "Print a day's show records, unscrambled, with times also in local time, and "
      "list the set-aside files; or print one file the module set aside");
  auto* date = records->add_option("--date", records_args.date,
                                   "The UTC date, YYYYMMDD or YYYY-MM-DD (default: today)");
  // Excludes --date, because a named file is read whatever its day; giving both is refused by the
  // parser.
  records
      ->add_option("--file", records_args.file,
                   "A day file or a set-aside copy (\"*.bad-*\") to read instead")
      ->excludes(date);
  records->add_flag("--json", records_args.json, kJsonHelp);
  records->add_flag("--raw", records_args.raw, kRawHelp);
  AddExample(records, "popctl records --date 2026-12-25");
  AddExample(records, "popctl records --file data/popctrl/rec/pcrec/20261225.bad-20261225143747");
  OnRun(records, [] { return RunRecords(records_args); });

  static bool events_json = false, events_raw = false;
  auto* events = app.add_subcommand(
      "events",
      "Print the event record, with times also in local time, and which events are "
      "live");
  events->add_flag("--json", events_json, kJsonHelp);
  events->add_flag("--raw", events_raw, kRawHelp);
  AddExample(events, "popctl events");
  OnRun(events, [] { return RunEvents(events_json, events_raw); });

  static int32_t category = 0;
  static std::string pop_name;
  static bool policy_json = false;
  auto* policy = app.add_subcommand(
      "policy",
      "Print the policy in force for a category and pop, or check the policy files "
      "(policy check)");
  // Not required by the parser: "policy check" has no CATEGORY. The action
  // asks for one otherwise.
  auto* category_option = policy->add_option("CATEGORY", category, "Category number");
  policy->add_option("POPNAME", pop_name, "Pop name");
  policy->add_flag("--json", policy_json, kJsonHelp);
  auto* check = policy->add_subcommand(
      "check",
      "Read pcctrl.dat and spctrl.dat as the module does and report, by file and line, "
      "what does not read as it looks; writes nothing");
  // Bound to the same variable as the flag of policy itself, so --json works before the word check
  // as well as after it.
  check->add_flag("--json", policy_json, kJsonHelp);
  AddExample(policy, "popctl policy 7 Welcome");
  AddExample(check, "popctl policy check");
  // The one action for both forms; check has none of its own. The two captured pointers belong to
  // the app, which must still exist when the action runs.
  OnRun(policy, [check, category_option] {
    // Counts how often the argument was given instead of testing its value, as category 0 equals
    // the default.
    const bool has_category = category_option->count() > 0;
    // Equal means both or neither. "policy 7" gives false and true and goes on, "policy check"
    // gives true and false and goes on, while a bare "policy" gives false twice and ends with 2.
    if (check->parsed() == has_category) {
      PrintError("policy: %s (see popctl policy --help)",
                 has_category ? "check takes no CATEGORY" : "CATEGORY or check is required");
      return 2;
    }
    return check->parsed() ? RunPolicyCheck(policy_json)
                           : RunPolicy(category, pop_name, policy_json);
  });

  static bool quality_json = false;
  auto* quality = app.add_subcommand(
      "quality", "Classify the user as the quality gate would, from popctl's folder");
  quality->add_flag("--json", quality_json, kJsonHelp);
  AddExample(quality, "popctl quality --json");
  OnRun(quality, [] { return RunQuality(quality_json); });
}

}  // namespace popctl
