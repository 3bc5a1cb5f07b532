// Shared pieces of the end-to-end pop tests: a private session folder for
// the named events, pop-control objects, the decision log's lines, and a
// child process that holds a category on screen.
#ifndef ZPOPCTRL_TESTS_POP_FIXTURE_H_
#define ZPOPCTRL_TESTS_POP_FIXTURE_H_

#include <zpopctrl/popcontrol.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "frame/pop_control.h"
#include "platform/process.h"
#include "quality/user_quality.h"
#include "store/data_paths.h"
#include "test_support.h"

namespace zpc_test {

// The clock of the pop tests and of the child that holds a category.
constexpr int64_t kPopNow = 1718884800;  // 2024-06-20 12:00:00 UTC

// A private session folder for the named events, set for this process and
// inherited by its children.
class SessionDir {
 public:
  SessionDir() : variable_("ZPOPCTRL_SESSION_DIR", dir_.path().c_str()) {
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
  }
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  ScopedEnvVar variable_;  // naming dir_
};

inline IPopControl2* NewPopControl() {
  void* out = nullptr;
  EXPECT_EQ(popCtrl::ZPopCtrlImplement::Create(&IID_IPopControl2, &out), S_OK);
  return static_cast<IPopControl2*>(out);
}

// The lines of popcontrol.log in the host folder, without their time and
// thread prefix.
inline std::vector<std::string> DecisionLogLines(const TempDir& host_dir) {
  std::vector<std::string> lines;
  std::istringstream in(ReadBytes(host_dir.Join("popcontrol.log")));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t bar = line.find("| ");
    if (bar != std::string::npos && line.find("|~") != std::string::npos)
      lines.push_back(line.substr(bar + 2));
  }
  return lines;
}

// The lines that do not come from the user-quality detector.
inline std::vector<std::string> WithoutDetectorLines(std::vector<std::string> lines) {
  const std::string tag = "\xE3\x80\x90UserQualityDetector\xE3\x80\x91";  // U+3010 ... U+3011
  std::vector<std::string> kept;
  for (std::string& line : lines)
    if (line.compare(0, tag.size(), tag) != 0) kept.push_back(std::move(line));
  return kept;
}

// Keeps the user-quality sources of a test to its host folder: the VIP
// library is looked for there (where the test puts one, or none), and the
// white-list answer is forgotten before and after. A VIP query makes the
// host folder the current directory; the old one is given back at the end.
class QualitySandbox {
 public:
  explicit QualitySandbox(HostFixture& host) : cwd_(std::filesystem::current_path()) {
    host.env().SetModulePath(host.dir().UJoin(zpc_test::ModuleFile()));
    popCtrl::ResetWhiteIpCache();
  }
  ~QualitySandbox() {
    std::error_code ec;
    std::filesystem::current_path(cwd_, ec);
    popCtrl::ResetWhiteIpCache();
  }
  QualitySandbox(const QualitySandbox&) = delete;
  QualitySandbox& operator=(const QualitySandbox&) = delete;

 private:
  std::filesystem::path cwd_;  // the current directory before the test
};

// Child "hold_category": args host executable, category, ready file, stop
// file. Shows the category as host "Holder" at kPopNow, writes the ready
// file, and withdraws the pop once the stop file appears.
inline int HoldCategoryChild(const std::vector<std::string>& args) {
  HostFixture host;
  host.env().SetExecutablePath(U(args.at(0)));
  host.env().SetNow(kPopNow);  // the same clock, or the parent finds the stamp stale
  popCtrl::ResetDataRoot();
  IPopControl2* pop = NewPopControl();
  if (pop->SetPopShowed(std::stoi(args.at(1)), ZPC_TEXT("Holder")) != 1) return 1;
  WriteBytes(args.at(2), "ready");
  const bool told = WaitForFile(args.at(3), 120000);  // a parent that failed may never tell
  pop->Release();
  return told ? 0 : 2;
}
inline const bool kHoldCategoryChildRegistered = RegisterChild("hold_category", HoldCategoryChild);

}  // namespace zpc_test

#endif  // ZPOPCTRL_TESTS_POP_FIXTURE_H_
