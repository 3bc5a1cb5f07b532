// popctl run as itself, as an operator runs it: popctl and the module
// copied into a host folder of their own (popctl's data root unless a test
// names another), a hive file and a private session folder of their own,
// and popctl's output kept apart from all three.
#ifndef ZPOPCTRL_TESTS_POPCTL_FIXTURE_H_
#define ZPOPCTRL_TESTS_POPCTL_FIXTURE_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace zpc_test {

// Every path below the folder with what it holds: "<folder>" for folders,
// the bytes of a file, and for a large one (popctl, the module) its size
// and time of change, which a rewrite changes too.
inline std::map<std::string, std::string> Snapshot(const std::string& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string& held = files[entry.path().string()];
    if (entry.is_directory()) {
      held = "<folder>";
    } else if (entry.file_size() > 65536) {
      held = std::to_string(entry.file_size()) + " bytes, changed " +
             std::to_string(entry.last_write_time().time_since_epoch().count());
    } else {
      held = ReadBytes(entry.path().string());
    }
  }
  return files;
}

class PopctlFixture : public ::testing::Test {
 protected:
  using Variables = std::vector<std::pair<std::string, std::string>>;

  PopctlFixture() {
    namespace fs = std::filesystem;
    fs::copy_file(ZPC_POPCTL_PATH, host_.Join(PopctlFile()));
    fs::copy_file(ZPC_MODULE_PATH, host_.Join(ModuleFile()));
    fs::create_directory(session_.Join("s"));
    fs::permissions(session_.Join("s"), fs::perms::owner_all, fs::perm_options::replace);
  }

  // popctl's file name, as the build names it.
  static std::string PopctlFile() {
    return std::filesystem::path(ZPC_POPCTL_PATH).filename().string();
  }

  // Runs popctl with the arguments as given; the variables replace the
  // fixture's own of the same name.
  int Popctl(const std::vector<std::string>& args, const Variables& variables = {}) {
    Variables all = {{"ZPOPCTRL_HKLM", HivePath()},
                     {"ZPOPCTRL_SESSION_DIR", SessionPath()},
                     {"ZPOPCTRL_DATA_ROOT", ""},
                     {"LD_LIBRARY_PATH", ""}};
    for (const auto& [name, value] : variables) {
      auto same =
          std::find_if(all.begin(), all.end(), [&](const auto& v) { return v.first == name; });
      if (same != all.end()) {
        same->second = value;
      } else {
        all.emplace_back(name, value);
      }
    }
    return RunProgram(host_.Join(PopctlFile()), args, out_.Join("out"), out_.Join("err"), all);
  }
  // The same with args split at blanks.
  int Popctl(const std::string& args, const Variables& variables = {}) {
    std::vector<std::string> words;
    std::istringstream in(args);
    for (std::string word; in >> word;) words.push_back(word);
    return Popctl(words, variables);
  }

  std::string Out() const { return ReadBytes(out_.Join("out")); }
  std::string Err() const { return ReadBytes(out_.Join("err")); }
  // The lines of stderr, without their line ends.
  std::vector<std::string> ErrLines() const {
    std::vector<std::string> lines;
    std::istringstream in(Err());
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

  std::string HivePath() const { return hive_.Join("hklm.reg"); }
  std::string SessionPath() const { return session_.Join("s"); }

  TempDir host_;     // popctl's folder
  TempDir hive_;     // the hive file
  TempDir session_;  // the session folder "s"
  TempDir out_;      // popctl's standard output and error
};

}  // namespace zpc_test

#endif  // ZPOPCTRL_TESTS_POPCTL_FIXTURE_H_
