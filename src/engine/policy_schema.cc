/*
 * Tells which keys each kind of policy section may hold, and cuts dependency lists at their bars
 * into pieces or numbers.
 */
#include "engine/policy_schema.h"

#include "store/show_records.h"
#include "support/wide_text.h"

namespace popCtrl {

const std::vector<const PolicyKey*>& PolicySectionKeys(PolicySectionKind kind) {
  // In the order of PolicySectionKind.
  static const std::vector<const PolicyKey*> keys[] = {
      {&kSwitchKey, &kLimitKey, &kIntervalKey, &kDependentsKey},  // a category's
      {&kSwitchKey, &kLimitKey, &kIntervalKey},                   // a pop's
      {&kSwitchKey, &kLimitKey, &kCheckHqKey},                    // all pops'
  };
  // The kind is an unchecked index, so a new kind needs its row at the matching position.
  return keys[static_cast<size_t>(kind)];
}

const PolicyKey* FindPolicyKey(PolicySectionKind kind, std::u16string_view name) {
  // Only this kind's keys count: kIntervalKey's name gives null for kAllPops.
  for (const PolicyKey* key : PolicySectionKeys(kind))
    if (name == key->name) return key;
  return nullptr;
}

PolicySectionKind PopPolicySectionKind(std::u16string_view section) {
  return section == kAllPopsSection ? PolicySectionKind::kAllPops : PolicySectionKind::kPop;
}

std::vector<std::u16string_view> DependencyListPieces(std::u16string_view text) {
  std::vector<std::u16string_view> pieces;
  size_t bar;
  while ((bar = text.find(u'|')) != std::u16string_view::npos) {
    pieces.push_back(text.substr(0, bar));
    text.remove_prefix(bar + 1);
  }
  // An empty piece is kept before a bar but dropped at the end: "3||5|" gives "3", "" and "5". The
  // pieces point into the caller's text, which must outlive them.
  if (!text.empty()) pieces.push_back(text);
  return pieces;
}

std::vector<int32_t> SplitDependencyList(std::u16string_view text) {
  std::vector<int32_t> list;
  for (const std::u16string_view piece : DependencyListPieces(text))
    list.push_back(ParseDecimalInt(piece));
  return list;
}

}  // namespace popCtrl
