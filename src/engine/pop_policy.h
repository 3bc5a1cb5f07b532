// PopPolicy: the two policy files, reloaded at the start of every decision.
//
// pcctrl.dat holds one section per category ("s" switch, "c" daily limit, "i"
// minimum minutes, "d" dependent categories); spctrl.dat one section per pop
// ("s", "c", "i") and "com" for all pops ("s", "c", "checkhq"). Both are plain
// INI text; the module only reads them. Missing files, sections and keys take
// defaults that let pops through.
#ifndef ZPOPCTRL_ENGINE_POP_POLICY_H_
#define ZPOPCTRL_ENGINE_POP_POLICY_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/ini_wrap.h"

namespace popCtrl {

constexpr int32_t kDefaultSwitch = 1;
constexpr int32_t kDefaultLimit = 0x10000;
constexpr int32_t kDefaultIntervalMinutes = 1;
constexpr int32_t kDefaultCheckHq = 1;

// Splits a dependency list: pieces between '|' in order, each read as a
// decimal number (an empty piece gives 0), and the rest after the last '|'
// when it is not empty. "3||17" gives 3, 0, 17; "3|17|" gives 3, 17.
std::vector<int32_t> SplitDependencyList(std::u16string_view text);
// The pieces SplitDependencyList reads as numbers, as written.
std::vector<std::u16string_view> DependencyListPieces(std::u16string_view text);

class PopPolicy {
 public:
  // Empties both models and loads both files again (never creating them).
  void Reload();

  int32_t GetCategorySwitch(int32_t category) const;
  int32_t GetCategoryLimit(int32_t category) const;
  int32_t GetCategoryInterval(int32_t category) const;
  std::vector<int32_t> GetDependentCategories(int32_t category) const;

  // The pop's own settings; a pop named "com" reads the all-pops section.
  int32_t GetPopSwitch(std::u16string_view pop_name) const;
  int32_t GetPopLimit(std::u16string_view pop_name) const;
  int32_t GetPopInterval(std::u16string_view pop_name) const;
  // The all-pops settings of the section "com".
  int32_t GetAllPopsSwitch() const;
  int32_t GetAllPopsLimit() const;
  int32_t GetCheckHq() const;

  // The models as the last Reload left them (how each file was read).
  const ZIniWrapEx& category_policy() const { return category_policy_; }
  const ZIniWrapEx& pop_policy() const { return pop_policy_; }

 private:
  ZIniWrapEx category_policy_;  // pcctrl.dat
  ZIniWrapEx pop_policy_;       // spctrl.dat
};

}  // namespace popCtrl

#endif  // ZPOPCTRL_ENGINE_POP_POLICY_H_
