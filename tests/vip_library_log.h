// What the test VIP libraries (tests/viplibs/) tell of the calls they got:
// their log, one event a line, and the members of the text they deliver.
#ifndef ZPOPCTRL_TESTS_VIP_LIBRARY_LOG_H_
#define ZPOPCTRL_TESTS_VIP_LIBRARY_LOG_H_

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/dvjson.h"
#include "test_support.h"

namespace zpc_test {

using VipLines = std::vector<std::string>;

// What the test library logged in folder, one event a line.
inline VipLines LibraryLog(const std::string& folder) {
  std::istringstream text(zpc_test::ReadBytes(folder + "/viplib.log"));
  VipLines lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

// One full query of an answering library.
inline VipLines Cycle(const std::string& init) {
  return {"load", init, "info", "uninit", "release", "unload"};
}

// The number member name of the text a library delivered; -999 without one.
inline int32_t Member(DvJson::Document& doc, const char16_t* name) {
  auto* value = doc[name].As<DvJson::ValueLong>();
  return value != nullptr ? value->value() : -999;
}

}  // namespace zpc_test

#endif  // ZPOPCTRL_TESTS_VIP_LIBRARY_LOG_H_
