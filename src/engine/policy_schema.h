// The schema of the two policy files: which sections each file has, which
// keys each kind of section is read for, how each value is read, and the
// default that lets pops through when a file, section or key is absent.
// PopPolicy reads the files through it; popctl's policy check walks it to
// say what a file's lines do.
//
// pcctrl.dat, the category policy, has one section per category, named as
// the day records name the category (CategorySection, store/show_records.h):
// "s" switch, "c" daily limit, "i" minimum minutes, "d" dependent
// categories. spctrl.dat, the pop policy, has one section per pop, named by
// the pop name as the host passes it ("s", "c", "i"), and the section of all
// pops, named as the day records' totals (kAllPopsSection: "s", "c",
// "checkhq"); a pop of that name reads the all-pops settings. No other key
// is read, and the module never writes either file.
//
// Every number is decimal text as ParseDecimalInt reads it (support/
// wide_text.h): leading white space, a sign, the digits up to the first
// other unit, 0 without digits, saturating at the 32-bit limits.
#ifndef ZPOPCTRL_ENGINE_POLICY_SCHEMA_H_
#define ZPOPCTRL_ENGINE_POLICY_SCHEMA_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace popCtrl {

// How a value is read.
enum class PolicyValueKind {
  kSwitch,          // 0 is off; any other number, -1 too, is on
  kLimit,           // most shows a day, compared as unsigned 32-bit: -1 never limits
  kInterval,        // least whole minutes since the last time, unsigned: -1 is never reached
  kDependencyList,  // category numbers between '|' (SplitDependencyList)
};

// Whether values of the kind compare as unsigned 32-bit numbers.
constexpr bool IsUnsignedPolicyValue(PolicyValueKind kind) {
  return kind == PolicyValueKind::kLimit || kind == PolicyValueKind::kInterval;
}

// One key of a policy section.
struct PolicyKey {
  const char16_t* name;  // as the files spell it, folded
  PolicyValueKind kind;
  int32_t default_value;  // when absent; a dependency list's default is empty
};

// Of categories and pops.
inline constexpr PolicyKey kSwitchKey{u"s", PolicyValueKind::kSwitch, 1};
inline constexpr PolicyKey kLimitKey{u"c", PolicyValueKind::kLimit, 0x10000};
inline constexpr PolicyKey kIntervalKey{u"i", PolicyValueKind::kInterval, 1};
// Of categories.
inline constexpr PolicyKey kDependentsKey{u"d", PolicyValueKind::kDependencyList, 0};
// Of all pops: non-zero asks the user-quality detector before the dependent
// categories, 0 always evaluates them.
inline constexpr PolicyKey kCheckHqKey{u"checkhq", PolicyValueKind::kSwitch, 1};

enum class PolicySectionKind {
  kCategory,  // pcctrl.dat: one a category
  kPop,       // spctrl.dat: one a pop
  kAllPops,   // spctrl.dat: the settings of all pops together
};

// The keys a kind of section is read for, in the order the schema gives
// them; every other key of the section is unread.
const std::vector<const PolicyKey*>& PolicySectionKeys(PolicySectionKind kind);
// The key of the section kind named name (folded); null when the section
// reads no such key.
const PolicyKey* FindPolicyKey(PolicySectionKind kind, std::u16string_view name);
// The kind of a section of spctrl.dat, by its folded name.
PolicySectionKind PopPolicySectionKind(std::u16string_view section);

// Splits a dependency list: pieces between '|' in order, each read as a
// decimal number (an empty piece gives 0), and the rest after the last '|'
// when it is not empty. "3||17" gives 3, 0, 17; "3|17|" gives 3, 17.
std::vector<int32_t> SplitDependencyList(std::u16string_view text);
// The pieces SplitDependencyList reads as numbers, as written.
std::vector<std::u16string_view> DependencyListPieces(std::u16string_view text);

}  // namespace popCtrl

#endif  // ZPOPCTRL_ENGINE_POLICY_SCHEMA_H_
