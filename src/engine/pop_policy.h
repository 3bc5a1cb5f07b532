// PopPolicy: the two policy files, reloaded at the start of every decision,
// read as their schema says (engine/policy_schema.h). Missing files,
// sections and keys take the schema's defaults, which let pops through.
#ifndef ZPOPCTRL_ENGINE_POP_POLICY_H_
#define ZPOPCTRL_ENGINE_POP_POLICY_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/policy_schema.h"
#include "store/ini_wrap.h"

namespace popCtrl {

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
  // The all-pops settings.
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
