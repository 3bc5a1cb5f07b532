// popctl's inspection commands: what the module keeps, read as it reads it.
// They run in popctl itself, whose folder is the host folder they inspect.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "engine/pop_policy.h"
#include "platform/named_event.h"
#include "platform/utf.h"
#include "quality/user_quality.h"
#include "store/data_paths.h"
#include "store/ini_encrypt.h"
#include "store/pop_event_manager.h"
#include "store/show_records.h"
#include "support/wide_text.h"
#include "support/ztime.h"

namespace popctl {

namespace {

using popCtrl::platform::Utf16ToUtf8;

// The "<file>.bad-<time>" files beside the day files and the event record.
std::vector<std::string> SetAsideFiles() {
  namespace fs = std::filesystem;
  std::vector<std::string> found;
  const std::string rec = Utf16ToUtf8(popCtrl::GetDataRoot()) + "/data/popctrl/rec";
  for (const std::string& folder : {rec, rec + "/pcrec"}) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().filename().string().find(".bad-") != std::string::npos)
        found.push_back(it->path().string());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

int RunRecords(const std::string& date) {
  const std::u16string day = date.empty() ? popCtrl::GetTodayUtcDate()
                                          : popCtrl::platform::Utf8ToUtf16(date);
  if (!popCtrl::IsValidDate(day)) {
    std::fprintf(stderr, "popctl: not a date: %s\n", date.c_str());
    return 2;
  }
  const std::u16string path = popCtrl::GetDataRoot() + u"/data/popctrl/rec/pcrec/" + day;
  popCtrl::ZIniEncrypt model;
  const bool loaded = model.Load(path, 0);
  if (loaded) {
    std::u16string text;
    model.ZIniWrapEx::Serialize(&text);  // the plain text, not scrambled again
    std::printf("%s", Utf16ToUtf8(text).c_str());
    if (model.last_load() == popCtrl::IniLoadResult::kIncomplete)
      std::printf("; reading stopped at line %u: the rest of the file is not counted\n",
                  model.stop_line());
  } else {
    std::printf("no records for %s (%s)\n", Utf16ToUtf8(day).c_str(), Utf16ToUtf8(path).c_str());
  }
  // Files the module could not use and moved aside keep their counts for
  // whoever reads them.
  const std::vector<std::string> aside = SetAsideFiles();
  if (!aside.empty()) {
    std::printf("set-aside files (the module could not read them whole):\n");
    for (const std::string& file : aside) std::printf("  %s\n", file.c_str());
  }
  return loaded ? 0 : 1;
}

int RunEvents() {
  popCtrl::ZIniWrapEx record;
  if (!record.Load(popCtrl::GetEventFilePath(), 0)) {
    std::printf("no event record (%s)\n", Utf16ToUtf8(popCtrl::GetEventFilePath()).c_str());
    return 1;
  }
  std::u16string text;
  record.Serialize(&text);
  // Each "evt" key is a category; say whether its event is live right now.
  for (size_t pos = 0; pos < text.size();) {
    const size_t end = text.find(u'\n', pos);
    std::u16string line = text.substr(pos, end - pos);
    pos = end == std::u16string::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    const size_t eq = line.find(u'=');
    if (line.empty() || line[0] == u'[' || eq == std::u16string::npos) {
      std::printf("%s\n", Utf16ToUtf8(line).c_str());
      continue;
    }
    const int32_t category = popCtrl::ParseDecimalInt(line.substr(0, eq));
    // A peek takes no handle: looking changes nothing.
    const char* state = "absent";
    switch (popCtrl::platform::PeekNamedEvent(popCtrl::PopEventManager::FormatEventName(category))) {
      case popCtrl::platform::EventPeek::kSignalled:
        state = "on screen";
        break;
      case popCtrl::platform::EventPeek::kNotSignalled:
        state = "not set";
        break;
      case popCtrl::platform::EventPeek::kAbsent:
        break;
    }
    std::printf("%s    ; %s\n", Utf16ToUtf8(line).c_str(), state);
  }
  return 0;
}

int RunPolicy(int32_t category, const std::string& pop_name) {
  popCtrl::PopPolicy policy;
  policy.Reload();
  std::printf("category %d: s=%d c=%u i=%u d=", category, policy.GetCategorySwitch(category),
              static_cast<uint32_t>(policy.GetCategoryLimit(category)),
              static_cast<uint32_t>(policy.GetCategoryInterval(category)));
  const char* sep = "";
  for (int32_t d : policy.GetDependentCategories(category)) {
    std::printf("%s%d", sep, d);
    sep = "|";
  }
  std::printf("\n");
  if (!pop_name.empty()) {
    const std::u16string name = popCtrl::platform::Utf8ToUtf16(pop_name);
    std::printf("pop %s: s=%d c=%u i=%u\n", pop_name.c_str(), policy.GetPopSwitch(name),
                static_cast<uint32_t>(policy.GetPopLimit(name)),
                static_cast<uint32_t>(policy.GetPopInterval(name)));
  }
  std::printf("all pops: s=%d c=%u checkhq=%d\n", policy.GetAllPopsSwitch(),
              static_cast<uint32_t>(policy.GetAllPopsLimit()), policy.GetCheckHq());
  return 0;
}

int RunQuality() {
  static const char* const kNames[] = {"Normal", "Vip2", "SpecialIp", "Bbs"};
  const int32_t quality = popCtrl::DetectUserQuality();
  std::printf("user quality: %d (%s)\n", quality,
              quality >= 0 && quality < 4 ? kNames[quality] : "?");
  return 0;
}

}  // namespace

void AddInspectCommands(CLI::App& app) {
  static std::string date;
  auto* records = app.add_subcommand(
      "records", "Print a day's show records, unscrambled, and list set-aside files (exit 0 "
                 "printed, 1 no records that day, 2 not a date)");
  records->add_option("--date", date, "The UTC date, YYYYMMDD (default: today)");
  records->final_callback([] { SetExitCode(RunRecords(date)); });

  auto* events = app.add_subcommand(
      "events", "Print the event record and which events are live (exit 0, 1 no record)");
  events->final_callback([] { SetExitCode(RunEvents()); });

  static int32_t category = 0;
  static std::string pop_name;
  auto* policy = app.add_subcommand(
      "policy", "Print the policy in force for a category and pop (exit 0), or check the policy "
                "files (policy check)");
  // Not required by the parser: "policy check" has no CATEGORY. The callback
  // asks for one otherwise.
  auto* category_option = policy->add_option("CATEGORY", category, "Category number");
  policy->add_option("POPNAME", pop_name, "Pop name");
  auto* check = policy->add_subcommand(
      "check", "Read pcctrl.dat and spctrl.dat as the module does and report, by file and line, "
               "what does not read as it looks (exit 0 clean, 1 findings); writes nothing");
  policy->final_callback([check, category_option] {
    const bool has_category = category_option->count() > 0;
    if (check->parsed() == has_category) {
      std::fprintf(stderr, "popctl policy: %s\nRun with --help for more information.\n",
                   has_category ? "check takes no CATEGORY" : "CATEGORY or check is required");
      SetExitCode(2);
    } else {
      SetExitCode(check->parsed() ? RunPolicyCheck() : RunPolicy(category, pop_name));
    }
  });

  auto* quality = app.add_subcommand(
      "quality", "Classify the user as the quality gate would, from popctl's folder (exit 0)");
  quality->final_callback([] { SetExitCode(RunQuality()); });
}

}  // namespace popctl
