/*
 * Looks up policy settings in two loaded models, one for categories and one for pops. Each getter
 * picks a model, a section and a schema key, and the key brings its own default. The getters see
 * what the last Reload loaded, so a changed file has no effect until the next one.
 */
#include "engine/pop_policy.h"

#include "store/data_paths.h"
#include "store/show_records.h"

namespace popCtrl {

namespace {

int32_t Read(const ZIniWrapEx& file, std::u16string_view section, const PolicyKey& key) {
  return file.GetInt(section, key.name, key.default_value);
}

}  // namespace

// Both models are emptied first, so that a key or file removed since the last load falls back to
// its default instead of keeping its old value.
void PopPolicy::Reload() {
  category_policy_.Clear();
  pop_policy_.Clear();
  category_policy_.Load(GetPolicyPath(), 0);
  pop_policy_.Load(GetSwitchPolicyPath(), 0);
}

int32_t PopPolicy::GetCategorySwitch(int32_t category) const {
  return Read(category_policy_, CategorySection(category), kSwitchKey);
}

int32_t PopPolicy::GetCategoryLimit(int32_t category) const {
  return Read(category_policy_, CategorySection(category), kLimitKey);
}

int32_t PopPolicy::GetCategoryInterval(int32_t category) const {
  return Read(category_policy_, CategorySection(category), kIntervalKey);
}

// Read handles numbers only, so the list is fetched as text and split here: "3|17" gives
// categories 3 and 17.
std::vector<int32_t> PopPolicy::GetDependentCategories(int32_t category) const {
  return SplitDependencyList(
      category_policy_.GetString(CategorySection(category), kDependentsKey.name, u""));
}

int32_t PopPolicy::GetPopSwitch(std::u16string_view pop_name) const {
  return Read(pop_policy_, pop_name, kSwitchKey);
}

// Limits and intervals are returned signed as read; the rules cast them to unsigned before
// comparing, which turns -1 into 4294967295.
int32_t PopPolicy::GetPopLimit(std::u16string_view pop_name) const {
  return Read(pop_policy_, pop_name, kLimitKey);
}

int32_t PopPolicy::GetPopInterval(std::u16string_view pop_name) const {
  return Read(pop_policy_, pop_name, kIntervalKey);
}

int32_t PopPolicy::GetAllPopsSwitch() const {
  return Read(pop_policy_, kAllPopsSection, kSwitchKey);
}

int32_t PopPolicy::GetAllPopsLimit() const { return Read(pop_policy_, kAllPopsSection, kLimitKey); }

int32_t PopPolicy::GetCheckHq() const { return Read(pop_policy_, kAllPopsSection, kCheckHqKey); }

}  // namespace popCtrl
