#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "commands.h"
#include "module_client.h"
#include "platform/dynlib.h"
#include "platform/env.h"
#include "platform/named_event.h"
#include "platform/utf.h"
#include "report.h"
#include "store/data_paths.h"

namespace popctl {

namespace {
int g_exit_code = 0;

std::string GuidText(const GUID& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}
}  // namespace

// Where this host keeps its files and shares its events, and whether the
// module can use them: a folder it cannot write counts nothing.
void PrintFolders() {
  namespace pf = popCtrl::platform;
  const std::u16string root = popCtrl::GetDataRoot();
  std::printf("data root: %s (%s)\n", pf::Utf16ToUtf8(root).c_str(),
              popCtrl::DataRootSetting().empty() ? "the host's folder" : "ZPOPCTRL_DATA_ROOT");
  const std::u16string records = root + u"/data/popctrl/rec";
  const pf::Status writable = pf::CheckFolderWritable(records);
  std::printf("record folder: %s: %s\n", pf::Utf16ToUtf8(records).c_str(),
              writable == pf::Status::kOk
                  ? "writable"
                  : ("NOT writable (" + pf::Utf16ToUtf8(pf::StatusText(writable)) +
                     "): no show is counted, no limit holds; set ZPOPCTRL_DATA_ROOT")
                        .c_str());
  const pf::SessionFolderReport session = pf::InspectSessionFolder();
  std::printf("session folder: %s: %s%s\n", pf::Utf16ToUtf8(session.path).c_str(),
              pf::Utf16ToUtf8(session.state).c_str(),
              session.usable ? "" : " (NOT usable: events stay within each process)");
}

int ExitCode() { return g_exit_code; }
void SetExitCode(int code) { g_exit_code = code; }

int RunVersion() {
  std::printf("popctl %s\n", ZPC_VERSION);
  ModuleClient module;
  std::string error;
  if (!module.Load(&error)) {
    std::fflush(stdout);
    std::fprintf(stderr, "popctl: %s\n", error.c_str());
    return 2;
  }
  const std::u16string file = popCtrl::platform::LibraryFilePath(module.library());
  // Found through popctl's run path it reads ".../bin/../lib/...".
  const std::u16string shown =
      file.empty() ? module.path
                   : std::filesystem::path(file).lexically_normal().generic_u16string();
  const std::string version = file.empty() ? std::string() : ModuleFileVersion(file);
  std::printf("module: %s (%s)\n", popCtrl::platform::Utf16ToUtf8(shown).c_str(),
              version.empty() ? "version unknown: no version string found in its file"
                              : ("zpopctrl " + version).c_str());
  return 0;
}

int RunInfo() {
  ModuleClient module;
  std::string error;
  if (!module.Load(&error)) {
    std::fprintf(stderr, "popctl: %s\n", error.c_str());
    return 2;
  }
  std::printf("module: %s\n", popCtrl::platform::Utf16ToUtf8(module.path).c_str());
  uint32_t count = 0;
  module.get_class_count(&count);
  std::printf("classes: %u\n", count);
  ClassInfo infos[8] = {};
  module.get_class_info(infos, 8);
  for (uint32_t i = 0; i < count && i < 8; ++i)
    std::printf("  %s %s reserved=%u\n", GuidText(infos[i].clsid).c_str(), infos[i].name,
                infos[i].reserved);
  const struct {
    const char* name;
    const GUID* iid;
  } interfaces[] = {{"IUnknown", &IID_IUnknown},
                    {"IPopControl", &IID_IPopControl},
                    {"IPopControl2", &IID_IPopControl2}};
  int failures = 0;
  for (const auto& itf : interfaces) {
    void* object = nullptr;
    const HRESULT hr = module.get_class_object(&CLSID_ZPopControl, itf.iid, &object);
    std::printf("%-13s %s hr=0x%08X\n", itf.name, GuidText(*itf.iid).c_str(),
                static_cast<unsigned>(hr));
    if (Failed(hr) || object == nullptr) {
      ++failures;
      continue;
    }
    const uint32_t left = static_cast<IUnknown*>(object)->Release();
    std::printf("  released, references left %u\n", left);
  }
  std::printf("can unload now: %s\n", module.can_unload_now() == S_OK ? "yes" : "no");
  PrintFolders();
  return failures == 0 ? 0 : 1;
}

void AddCommands(CLI::App& app) {
  auto* info = app.add_subcommand(
      "info", "Load the module, show its class and interfaces, the data root and the session "
              "folder, and whether the module can use them (exit 0, 1 an interface failed, 2 no "
              "module); the default command");
  info->callback([] { g_exit_code = RunInfo(); });
  AddPopCommands(app);
  AddInspectCommands(app);
  AddWhitelistCommands(app);
  AddReportCommand(app);
}

}  // namespace popctl
