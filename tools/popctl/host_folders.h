// The host popctl acts for: its data root and its session folder, as the
// module will take them, and the checks made before a command uses them.
#ifndef ZPOPCTRL_TOOLS_POPCTL_HOST_FOLDERS_H_
#define ZPOPCTRL_TOOLS_POPCTL_HOST_FOLDERS_H_

#include <string>

namespace popctl {

// Puts --root DIR, made absolute against the current folder once, in this
// process's ZPOPCTRL_DATA_ROOT, where popctl's own reading and the module it
// loads both find it (the VIP query changes the current folder later).
// False, with a message, when DIR is empty or cannot be made absolute.
bool ApplyRootOption(const std::string& dir);

struct DataRoot {
  std::u16string path;    // without a trailing separator; empty when none can be had
  const char* chosen_by;  // "--root", "ZPOPCTRL_DATA_ROOT" or "popctl's folder"
};

// The data root in force.
DataRoot CurrentDataRoot();

// Why the data root cannot be one ("does not exist", "is not a folder");
// empty when it is an existing folder.
std::string DataRootProblem(const DataRoot& root);

// Before a command uses the host's folders: a relative ZPOPCTRL_DATA_ROOT
// or ZPOPCTRL_SESSION_DIR, which the module ignores, is a usage error (2);
// with root_must_exist, so is a data root that is not an existing folder
// (1). Says why on stderr. 0 when the command may go on.
int CheckHostFolders(bool root_must_exist);

}  // namespace popctl

#endif  // ZPOPCTRL_TOOLS_POPCTL_HOST_FOLDERS_H_
