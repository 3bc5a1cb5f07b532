// A temporary HKEY_LOCAL_MACHINE hive for tests, installed through
// ZPOPCTRL_HKLM for the life of the object.
#ifndef ZPOPCTRL_TESTS_TEST_HIVE_H_
#define ZPOPCTRL_TESTS_TEST_HIVE_H_

#include <string>

#include "test_support.h"

namespace zpc_test {

class TempHive {
 public:
  explicit TempHive(const TempDir& dir)
      : path_(dir.Join("hklm.reg")), variable_("ZPOPCTRL_HKLM", path_.c_str()) {}
  TempHive(const TempHive&) = delete;
  TempHive& operator=(const TempHive&) = delete;

  const std::string& path() const { return path_; }

  // Replaces the hive with the header and these lines ("\n" becomes CR LF).
  void Write(const std::string& body) const {
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
    for (char c : body) {
      if (c == '\n') text += '\r';
      text += c;
    }
    WriteBytes(path_, text);
  }

 private:
  std::string path_;       // the hive file
  ScopedEnvVar variable_;  // ZPOPCTRL_HKLM naming it
};

// "[HKEY_LOCAL_MACHINE\<key>]\n" followed by the value lines.
inline std::string HiveKey(const std::string& key, const std::string& values = "") {
  return "[HKEY_LOCAL_MACHINE\\" + key + "]\n" + values + "\n";
}

// A REG_SZ value line; text must hold no '"' or '\\'.
inline std::string HiveString(const std::string& name, const std::string& text) {
  return "\"" + name + "\"=\"" + text + "\"\n";
}

}  // namespace zpc_test

#endif  // ZPOPCTRL_TESTS_TEST_HIVE_H_
