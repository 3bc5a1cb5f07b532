// popctl info: the module, its class and interfaces, and whether the host's
// folders let it work: the exit code says healthy (0) or degraded (1).
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "help_format.h"
#include "host_folders.h"
#include "module_client.h"
#include "output.h"
#include "platform/dynlib.h"
#include "platform/env.h"
#include "platform/named_event.h"
#include "platform/portable/utf.h"
#include "report.h"
#include "store/data_paths.h"

namespace popctl {

namespace {

namespace pf = popCtrl::platform;
using pf::Utf16ToUtf8;

// The text takes 38 characters and the closing null, which fits the 40 of the buffer.
std::string GuidText(const GUID& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

// Zero-padded to eight digits, so 5 becomes 0x00000005.
std::string HexWord(uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(value));
  return buf;
}

// The outcome of asking the class for one interface; Inspect fills one for each entry of its list,
// whether the request succeeds or not.
struct InterfaceCheck {
  const char* name;
  std::string iid;
  uint32_t hr = 0;
  bool ok = false;
  uint32_t references_left = 0;  // after the Release, when ok
};

// What info finds, for either form of output.
struct InfoReport {
  std::string module;
  std::vector<ClassInfo> classes;
  std::vector<InterfaceCheck> interfaces;
  // True when the module answered S_OK, asked after the objects Inspect obtained were released.
  bool can_unload_now = false;
  DataRoot root;
  std::string root_problem;  // empty: an existing folder
  std::u16string records;    // the record folder
  pf::Status records_writable = pf::Status::kOk;
  pf::SessionFolderReport session;
  std::vector<std::string> problems;  // what makes the host degraded
};

// Asks the module first and the host's folders second, and gathers everything before anything is
// printed. Each failed interface or folder check adds a sentence to problems, and that list alone
// decides between healthy and degraded; the class list and the unload answer are shown but do not
// count.
InfoReport Inspect(ModuleClient& module) {
  InfoReport r;
  r.module = Utf16ToUtf8(module.path);
  uint32_t count = 0;
  module.get_class_count(&count);
  ClassInfo infos[8] = {};
  module.get_class_info(infos, 8);
  // Bounded by the array as well as by the count: a module that reports 10 classes has its first 8
  // listed.
  for (uint32_t i = 0; i < count && i < 8; ++i) r.classes.push_back(infos[i]);
  const std::pair<const char*, const GUID*> interfaces[] = {{"IUnknown", &IID_IUnknown},
                                                            {"IPopControl", &IID_IPopControl},
                                                            {"IPopControl2", &IID_IPopControl2}};
  for (const auto& [name, iid] : interfaces) {
    InterfaceCheck check;
    check.name = name;
    check.iid = GuidText(*iid);
    // Cleared on each pass, so a pointer from the interface before cannot pass for this one's.
    void* object = nullptr;
    const HRESULT hr = module.get_class_object(&CLSID_ZPopControl, iid, &object);
    check.hr = static_cast<uint32_t>(hr);
    // A success code without an object counts as a failure too, since there would be nothing to
    // release.
    check.ok = !Failed(hr) && object != nullptr;
    if (check.ok) {
      // Gives back the reference just obtained. Release returns the count that remains, which is
      // kept for the report; the object must not be touched afterwards.
      check.references_left = static_cast<IUnknown*>(object)->Release();
    } else {
      r.problems.push_back(std::string("interface ") + name + ": VxDllGetClassObject gave " +
                           HexWord(check.hr));
    }
    r.interfaces.push_back(check);
  }
  // Asked after the loop, as an object still held here could make the module answer that it is in
  // use.
  r.can_unload_now = module.can_unload_now() == S_OK;

  r.root = CurrentDataRoot();
  r.root_problem = DataRootProblem(r.root);
  if (!r.root_problem.empty())
    r.problems.push_back("data root " + Utf16ToUtf8(r.root.path) + " (" + r.root.chosen_by + ") " +
                         r.root_problem);
  r.records = popCtrl::GetRecordFolder();
  // The status is kept as well as the sentence, because both printers show the reason beside the
  // folder.
  r.records_writable = pf::CheckFolderWritable(r.records);
  if (r.records_writable != pf::Status::kOk)
    r.problems.push_back("record folder " + Utf16ToUtf8(r.records) + " is not writable (" +
                         Utf16ToUtf8(pf::StatusText(r.records_writable)) +
                         "): no show is counted, no limit holds");
  r.session = pf::InspectSessionFolder();
  if (!r.session.usable)
    r.problems.push_back("session folder " + Utf16ToUtf8(r.session.path) + " is not usable (" +
                         Utf16ToUtf8(r.session.state) + "): events stay within each process");
  return r;
}

// Prints the report for a reader. Folder problems stand on the line of their folder, and the last
// line sums them up with the same test that RunInfo uses for its exit code.
void PrintText(const InfoReport& r) {
  std::printf("module: %s\n", r.module.c_str());
  std::printf("classes: %zu\n", r.classes.size());
  for (const ClassInfo& info : r.classes)
    std::printf("  %s %s reserved=%u\n", GuidText(info.clsid).c_str(), info.name,
                static_cast<unsigned>(info.reserved));
  for (const InterfaceCheck& check : r.interfaces) {
    // Padding to 13 lines up the ids: IPopControl2, the longest name, has 12 characters.
    std::printf("%-13s %s hr=%s\n", check.name, check.iid.c_str(), HexWord(check.hr).c_str());
    if (check.ok) std::printf("  released, references left %u\n", check.references_left);
  }
  std::printf("can unload now: %s\n", r.can_unload_now ? "yes" : "no");
  std::printf("data root: %s (%s)%s%s\n", Utf16ToUtf8(r.root.path).c_str(), r.root.chosen_by,
              r.root_problem.empty() ? "" : ": ", r.root_problem.c_str());
  // The text for a folder that is not writable is built in a temporary string, whose characters
  // stay valid until the printf call ends. Moving that c_str() into a variable first would leave
  // it dangling.
  std::printf("record folder: %s: %s\n", Utf16ToUtf8(r.records).c_str(),
              r.records_writable == pf::Status::kOk
                  ? "writable"
                  : ("NOT writable (" + Utf16ToUtf8(pf::StatusText(r.records_writable)) +
                     "): no show is counted, no limit holds; give another data root")
                        .c_str());
  std::printf("session folder: %s: %s%s\n", Utf16ToUtf8(r.session.path).c_str(),
              Utf16ToUtf8(r.session.state).c_str(),
              r.session.usable ? "" : " (NOT usable: events stay within each process)");
  std::printf("state: %s\n", r.problems.empty() ? "healthy" : "degraded");
}

// Writes the same report as one document. A problem member is null when there is none, so a script
// can read it without testing whether it is there; references_left is the exception and appears
// just for interfaces that were obtained.
void PrintJson(const InfoReport& r) {
  JsonWriter j;
  j.BeginObject().Member("module", r.module);
  j.Key("classes").BeginArray();
  for (const ClassInfo& info : r.classes)
    j.BeginObject()
        .Member("clsid", GuidText(info.clsid))
        .Member("name", info.name)
        .Member("reserved", info.reserved)
        .EndObject();
  j.EndArray();
  j.Key("interfaces").BeginArray();
  for (const InterfaceCheck& check : r.interfaces) {
    j.BeginObject()
        .Member("name", check.name)
        .Member("iid", check.iid)
        .Member("hr", HexWord(check.hr))
        .Member("ok", check.ok);
    if (check.ok) j.Member("references_left", check.references_left);
    j.EndObject();
  }
  j.EndArray();
  j.Member("can_unload_now", r.can_unload_now);
  j.Key("data_root")
      .BeginObject()
      .Member("path", r.root.path)
      .Member("chosen_by", r.root.chosen_by);
  if (r.root_problem.empty()) {
    j.MemberNull("problem");
  } else {
    j.Member("problem", r.root_problem);
  }
  j.EndObject();
  j.Key("record_folder")
      .BeginObject()
      .Member("path", r.records)
      .Member("writable", r.records_writable == pf::Status::kOk);
  if (r.records_writable == pf::Status::kOk) {
    j.MemberNull("problem");
  } else {
    j.Member("problem", std::u16string(pf::StatusText(r.records_writable)));
  }
  j.EndObject();
  j.Key("session_folder")
      .BeginObject()
      .Member("path", r.session.path)
      .Member("usable", r.session.usable)
      .Member("state", r.session.state)
      .EndObject();
  // Derived from the same list as the exit code, so the two cannot disagree.
  j.Member("healthy", r.problems.empty());
  j.Key("problems").BeginArray();
  for (const std::string& problem : r.problems) j.String(problem);
  j.EndArray().EndObject().Print();
}

}  // namespace

// Prints popctl's own version before it loads the module, so that line appears even when the load
// fails and the result is 2.
int RunVersion() {
  std::printf("popctl %s\n", ZPC_VERSION);
  ModuleClient module;
  std::string error;
  // Loaded only to be looked at: its start-up creates nothing.
  if (!module.Load(ModuleClient::kReadOnly, &error)) {
    PrintError("%s", error.c_str());
    return 2;
  }
  const std::u16string file = pf::LibraryFilePath(module.library());
  // Found through popctl's run path it reads ".../bin/../lib/...".
  std::u16string shown = file.empty() ? module.path : file;
  if (!file.empty()) pf::AbsolutePath(file, &shown);
  // A version is looked for when the loaded file's path is known. Without that path the version
  // stays empty and the line says it is unknown, with the client's own path for the module; the
  // result is still 0.
  const std::string version = file.empty() ? std::string() : ModuleFileVersion(file);
  std::printf("module: %s (%s)\n", Utf16ToUtf8(shown).c_str(),
              version.empty() ? "version unknown: no version string found in its file"
                              : ("zpopctrl " + version).c_str());
  return 0;
}

int RunInfo(bool json) {
  // A missing data root does not stop the command: Inspect reports it as a problem, which ends in
  // 1. A relative folder variable still ends here with 2.
  if (const int code = CheckHostFolders(/*root_must_exist=*/false)) return code;
  ModuleClient module;
  std::string error;
  // Loaded only to be looked at: its start-up creates nothing.
  if (!module.Load(ModuleClient::kReadOnly, &error)) {
    PrintError("%s", error.c_str());
    return 2;
  }
  const InfoReport report = Inspect(module);
  if (json) {
    PrintJson(report);
  } else {
    PrintText(report);
  }
  // Each reason on stderr, as a script that checks the exit code sees it.
  for (const std::string& problem : report.problems) PrintError("degraded: %s", problem.c_str());
  return report.problems.empty() ? 0 : 1;
}

void AddCommands(CLI::App& app) {
  // Static because the parser writes to it and the action reads it after this function has
  // returned.
  static bool json = false;
  auto* info = app.add_subcommand(
      "info",
      "Load the module and show its class and interfaces, the data root, the record "
      "folder and the session folder, and whether the module can use them; the default "
      "command. Creates nothing.");
  info->add_flag("--json", json, "One JSON document instead of text");
  AddExample(info, "popctl info --json");
  OnRun(info, [] { return RunInfo(json); });
  // The order of these calls is the order of the commands, and so of the examples on the program's
  // help page.
  AddPopCommands(app);
  AddInspectCommands(app);
  AddWhitelistCommands(app);
  AddReportCommand(app);
}

}  // namespace popctl
