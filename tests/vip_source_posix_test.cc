// The VIP source where POSIX has a mechanism of its own: the loader's
// search path.
#include "quality/vip_source.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/testing.h"
#include "test_hive.h"
#include "test_support.h"
#include "vip_library_log.h"

namespace {

using popCtrl::QueryVipUserInfo;
using popCtrl::VipCallerId;
using zpc_test::Cycle;
using zpc_test::LibraryLog;
using zpc_test::Member;

// A host folder and an empty hive of our own, which the children inherit.
class VipSourcePosixTest : public ::testing::Test {
 protected:
  VipSourcePosixTest() : hive_(host_.dir()) { hive_.Write(""); }
  const std::string& folder() const { return host_.dir().path(); }

  zpc_test::HostFixture host_;
  zpc_test::TempHive hive_;
};

// The module's folder (args[0]) has no library; the loader's default search
// must find it.
ZPC_CHILD(vip_default_search) {
  popCtrl::platform::ControlledEnv env;
  env.SetModulePath(zpc_test::U(args.at(0) + "/" + zpc_test::ModuleFile()));
  VipCallerId = popCtrl::kVipCallerPopControl;
  DvJson::Document doc;
  bool delivered;
  {
    const popCtrl::platform::ScopedEnv installed(&env);
    delivered = QueryVipUserInfo(&doc);
  }
  if (!delivered) return 1;
  return Member(doc, u"viplevel") == 2 ? 0 : 2;
}

TEST_F(VipSourcePosixTest, LibraryOnlyOnTheDefaultSearchPathIsLoadedFromThere) {
  const std::string library_dir = std::string(ZPC_VIPLIB_DIR) + "/answer";
  EXPECT_EQ(
      zpc_test::RunChild("vip_default_search", {folder()}, {{"LD_LIBRARY_PATH", library_dir}}), 0);
  EXPECT_EQ(LibraryLog(folder()), Cycle("init 10001 0"));
  // And without the search path, nothing is found.
  EXPECT_EQ(zpc_test::RunChild("vip_default_search", {folder()}, {{"LD_LIBRARY_PATH", ""}}), 1);
}

}  // namespace
