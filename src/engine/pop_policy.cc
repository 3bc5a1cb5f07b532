#include "engine/pop_policy.h"

#include "store/data_paths.h"
#include "store/show_records.h"
#include "support/wide_text.h"

namespace popCtrl {

namespace {
constexpr char16_t kAllPops[] = u"com";
}  // namespace

std::vector<std::u16string_view> DependencyListPieces(std::u16string_view text) {
  std::vector<std::u16string_view> pieces;
  size_t bar;
  while ((bar = text.find(u'|')) != std::u16string_view::npos) {
    pieces.push_back(text.substr(0, bar));
    text.remove_prefix(bar + 1);
  }
  if (!text.empty()) pieces.push_back(text);
  return pieces;
}

std::vector<int32_t> SplitDependencyList(std::u16string_view text) {
  std::vector<int32_t> list;
  for (const std::u16string_view piece : DependencyListPieces(text))
    list.push_back(ParseDecimalInt(piece));
  return list;
}

void PopPolicy::Reload() {
  category_policy_.Clear();
  pop_policy_.Clear();
  category_policy_.Load(GetPolicyPath(), 0);
  pop_policy_.Load(GetSwitchPolicyPath(), 0);
}

int32_t PopPolicy::GetCategorySwitch(int32_t category) const {
  return category_policy_.GetInt(CategorySection(category), u"s", kDefaultSwitch);
}

int32_t PopPolicy::GetCategoryLimit(int32_t category) const {
  return category_policy_.GetInt(CategorySection(category), u"c", kDefaultLimit);
}

int32_t PopPolicy::GetCategoryInterval(int32_t category) const {
  return category_policy_.GetInt(CategorySection(category), u"i", kDefaultIntervalMinutes);
}

std::vector<int32_t> PopPolicy::GetDependentCategories(int32_t category) const {
  return SplitDependencyList(category_policy_.GetString(CategorySection(category), u"d", u""));
}

int32_t PopPolicy::GetPopSwitch(std::u16string_view pop_name) const {
  return pop_policy_.GetInt(pop_name, u"s", kDefaultSwitch);
}

int32_t PopPolicy::GetPopLimit(std::u16string_view pop_name) const {
  return pop_policy_.GetInt(pop_name, u"c", kDefaultLimit);
}

int32_t PopPolicy::GetPopInterval(std::u16string_view pop_name) const {
  return pop_policy_.GetInt(pop_name, u"i", kDefaultIntervalMinutes);
}

int32_t PopPolicy::GetAllPopsSwitch() const {
  return pop_policy_.GetInt(kAllPops, u"s", kDefaultSwitch);
}

int32_t PopPolicy::GetAllPopsLimit() const {
  return pop_policy_.GetInt(kAllPops, u"c", kDefaultLimit);
}

int32_t PopPolicy::GetCheckHq() const {
  return pop_policy_.GetInt(kAllPops, u"checkhq", kDefaultCheckHq);
}

}  // namespace popCtrl
