/*
 * Settles which data root popctl acts on and checks the host's folders before a command uses them.
 * ApplyRootOption passes the chosen folder on through the process environment and notes it in
 * g_root_option, which CurrentDataRoot and CheckHostFolders read, so it has to run before either
 * of them. DataRootProblem puts the state of a root into words, and CheckHostFolders turns those
 * words into a message and an exit code.
 */
#include "host_folders.h"

#include "output.h"
#include "platform/env.h"
#include "platform/portable/utf.h"
#include "platform/process.h"
#include "store/data_paths.h"

namespace popctl {

namespace {

namespace pf = popCtrl::platform;

bool g_root_option = false;  // --root was given

}  // namespace

bool ApplyRootOption(const std::string& dir) {
  if (dir.empty()) {
    PrintError("--root: an empty folder name");
    return false;
  }
  std::u16string path;
  const pf::Status status = pf::AbsolutePath(pf::Utf8ToUtf16(dir), &path);
  if (status != pf::Status::kOk) {  // no current folder to start from (it was removed)
    PrintError("--root %s: cannot be made absolute: %s", dir.c_str(),
               pf::Utf16ToUtf8(pf::StatusText(status)).c_str());
    return false;
  }
  pf::SetProcessEnvironmentVariable(pf::kDataRootVariable, pf::Utf16ToUtf8(path).c_str());
  // Reset after the variable is set, so that a root worked out from here on sees the new value.
  popCtrl::ResetDataRoot();
  g_root_option = true;
  return true;
}

DataRoot CurrentDataRoot() {
  DataRoot root;
  root.path = popCtrl::GetDataRoot();
  root.chosen_by = g_root_option                         ? "--root"
                   : !popCtrl::DataRootSetting().empty() ? pf::kDataRootVariable
                                                         : "popctl's folder";
  return root;
}

std::string DataRootProblem(const DataRoot& root) {
  // Tested first, as there is no path to stat.
  if (root.path.empty()) return "cannot be had (popctl's own path is unknown)";
  pf::FileInfo info;
  const pf::Status status = pf::Env::Get()->Stat(root.path, &info);
  if (status == pf::Status::kNotFound) return "does not exist";
  if (status != pf::Status::kOk) return pf::Utf16ToUtf8(pf::StatusText(status));
  if (!info.is_directory) return "is not a folder";
  return std::string();
}

int CheckHostFolders(bool root_must_exist) {
  int code = 0;
  auto check = [&code](const char* name) {
    const std::u16string value = pf::Env::Get()->EnvironmentVariable(name);
    // An unset variable is fine; a value that is set but yields no folder is reported as relative.
    if (value.empty() || !pf::FolderFromVariable(name, value).empty()) return;
    PrintError("%s=%s is a relative folder, which the module ignores: give an absolute one", name,
               pf::Utf16ToUtf8(value).c_str());
    code = 2;
  };
  if (!g_root_option) check(pf::kDataRootVariable);  // --root replaced it otherwise
  check(pf::kSessionDirVariable);
  // Both variables are checked before this return, so one run reports both, and code 2 wins over a
  // missing root.
  if (code != 0 || !root_must_exist) return code;
  const DataRoot root = CurrentDataRoot();
  const std::string problem = DataRootProblem(root);
  if (problem.empty()) return 0;
  PrintError("data root %s (%s) %s", pf::Utf16ToUtf8(root.path).c_str(), root.chosen_by,
             problem.c_str());
  return 1;
}

}  // namespace popctl
