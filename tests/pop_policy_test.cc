/*
 * Checks how PopPolicy answers from its two settings files, one with a section per category and
 * one with sections for all pops together and for single pops. A test writes both texts through
 * the fixture, which then reloads the policy, and compares the getters with what the texts say.
 * The defaults are pinned by a reload with no files written, and the splitting of dependency lists
 * is also tested directly.
 */
#include "engine/pop_policy.h"

#include <gtest/gtest.h>

#include "store/data_paths.h"
#include "test_support.h"

namespace {

using namespace popCtrl;

class PopPolicyTest : public ::testing::Test {
 protected:
  void WritePolicy(const std::string& pcctrl, const std::string& spctrl) {
    zpc_test::WriteBytes(zpc_test::N(GetPolicyPath()), pcctrl);
    zpc_test::WriteBytes(zpc_test::N(GetSwitchPolicyPath()), spctrl);
    policy_.Reload();
  }

  // Declared before policy_, so the host environment is built first and outlives the policy.
  zpc_test::HostFixture host_;
  PopPolicy policy_;
};

TEST_F(PopPolicyTest, DefaultsWithoutFiles) {
  policy_.Reload();
  EXPECT_EQ(policy_.GetCategorySwitch(5), 1);
  EXPECT_EQ(policy_.GetCategoryLimit(5), 65536);
  EXPECT_EQ(policy_.GetCategoryInterval(5), 1);
  EXPECT_TRUE(policy_.GetDependentCategories(5).empty());
  EXPECT_EQ(policy_.GetPopSwitch(u"p"), 1);
  EXPECT_EQ(policy_.GetPopLimit(u"p"), 65536);
  EXPECT_EQ(policy_.GetPopInterval(u"p"), 1);
  EXPECT_EQ(policy_.GetAllPopsSwitch(), 1);
  EXPECT_EQ(policy_.GetAllPopsLimit(), 65536);
  EXPECT_EQ(policy_.GetCheckHq(), 1);
  EXPECT_FALSE(zpc_test::Exists(zpc_test::N(GetPolicyPath())));  // never created
}

TEST_F(PopPolicyTest, CategorySettingsAreReadPerSection) {
  // Numbers are read from their leading part: "7x" gives 7, " 9" gives 9 and "abc" gives 0, which
  // for s means off and not the default 1.
  WritePolicy("[5]\ns=0\nc=0\ni=0\n[6]\ns=-1\nc=-1\ni=-1\n[-3]\ns=abc\nc=7x\ni= 9\n",
              "[Com]\nS=0\nc=12\ncheckhq=0\n[MyPop]\ns=0\nc=3\ni=4\n");
  EXPECT_EQ(policy_.GetCategorySwitch(5), 0);
  EXPECT_EQ(policy_.GetCategorySwitch(4), 1);
  EXPECT_EQ(policy_.GetCategorySwitch(6), -1);  // counts as on
  EXPECT_EQ(policy_.GetCategoryLimit(5), 0);
  // The cast lets -1 be compared as the largest unsigned value, so c=-1 is a huge limit and not
  // one below zero.
  EXPECT_EQ(static_cast<uint32_t>(policy_.GetCategoryLimit(6)), 4294967295u);
  EXPECT_EQ(static_cast<uint32_t>(policy_.GetCategoryInterval(6)), 4294967295u);
  EXPECT_EQ(policy_.GetCategorySwitch(-3), 0);  // not a number
  EXPECT_EQ(policy_.GetCategoryLimit(-3), 7);
  EXPECT_EQ(policy_.GetCategoryInterval(-3), 9);
  EXPECT_EQ(policy_.GetAllPopsSwitch(), 0);
  EXPECT_EQ(policy_.GetAllPopsLimit(), 12);
  EXPECT_EQ(policy_.GetCheckHq(), 0);
  EXPECT_EQ(policy_.GetPopSwitch(u"mypop"), 0);
  EXPECT_EQ(policy_.GetPopLimit(u"MYPOP"), 3);
  EXPECT_EQ(policy_.GetPopInterval(u"MyPop"), 4);
  // A pop named "com" reads the all-pops settings.
  EXPECT_EQ(policy_.GetPopSwitch(u"COM"), 0);
  EXPECT_EQ(policy_.GetPopLimit(u"com"), 12);
}

TEST_F(PopPolicyTest, DependencyListSplitting) {
  // An empty part before a bar counts as 0, but nothing is added after a final bar: "3||17" gives
  // 3, 0, 17, while "3|17|" gives just 3, 17.
  const struct {
    const char16_t* text;
    std::vector<int32_t> list;
  } cases[] = {{u"3|17", {3, 17}},   {u"3||17", {3, 0, 17}}, {u"3|17|", {3, 17}},
               {u"|3", {0, 3}},      {u"", {}},              {u"x", {0}},
               {u" 7", {7}},         {u"5|5|-2", {5, 5, -2}}, {u"|", {0}}};
  for (const auto& c : cases)
    EXPECT_EQ(SplitDependencyList(c.text), c.list) << zpc_test::N(c.text);
  WritePolicy("[10]\nd=20|30\n", "");
  EXPECT_EQ(policy_.GetDependentCategories(10), (std::vector<int32_t>{20, 30}));
}

TEST_F(PopPolicyTest, ReloadSeesChangedFileAndForgetsRemovedOne) {
  WritePolicy("[5]\ns=0\n", "[com]\nc=1\n");
  EXPECT_EQ(policy_.GetCategorySwitch(5), 0);
  // The second text has no [com] section, so a reload that merged into the old settings would
  // still answer 1 for the all-pops limit.
  WritePolicy("[5]\ns=1\n", "garbage without brackets");
  EXPECT_EQ(policy_.GetCategorySwitch(5), 1);
  EXPECT_EQ(policy_.GetAllPopsLimit(), 65536);
}

}  // namespace
