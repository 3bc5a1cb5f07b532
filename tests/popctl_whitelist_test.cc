// popctl's white-list commands, run as the tool itself: what "pack" writes is
// what the module reads, and "unpack" names the check a container fails.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/process.h"
#include "quality/white_ip.h"
#include "quality/zaef_container.h"
#include "test_support.h"

namespace {

class PopctlWhitelistTest : public ::testing::Test {
 protected:
  // Runs popctl with args (no shell quoting needed in the temporary folder)
  // and keeps its output; returns its exit code.
  int Popctl(const std::string& args) {
    return zpc_test::RunProgram(ZPC_POPCTL_PATH, args, Path("out.txt"), Path("err.txt"));
  }
  std::string Out() const { return zpc_test::ReadBytes(Path("out.txt")); }
  std::string Err() const { return zpc_test::ReadBytes(Path("err.txt")); }
  std::string Path(const std::string& rel) const { return host_.dir().Join(rel); }

  zpc_test::HostFixture host_;
};

const char kList[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<list><whiteiphost><whiteiphostfull><item ipaddres=\"10.1.1.\"/></whiteiphostfull>"
    "</whiteiphost></list>\r\n";

TEST_F(PopctlWhitelistTest, PackedListIsTheModulesWhiteList) {
  zpc_test::WriteBytes(Path("list.xml"), kList);
  ASSERT_EQ(Popctl("whitelist pack " + Path("list.xml") + " " + Path("data/whiteurl.dat")), 0)
      << Err();
  std::unique_ptr<uint8_t[]> body;
  uint32_t length = 0;
  ASSERT_TRUE(popCtrl::ReadZaefContainer(host_.dir().UJoin("data/whiteurl.dat"), &body, &length));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(body.get()), length), kList);
  zpc_test::WriteBytes(Path("data/netincrease_cfg.ini"), "[extranetip]\nip=10.1.1.5\n");
  EXPECT_TRUE(popCtrl::IsWhiteIpHost());

  ASSERT_EQ(Popctl("whitelist unpack " + Path("data/whiteurl.dat")), 0) << Err();
  EXPECT_EQ(Out(), kList);
}

TEST_F(PopctlWhitelistTest, UnpackNamesTheFailedCheck) {
  const std::string good = popCtrl::BuildZaefContainer(kList);
  std::string magic = good, version = good, length = good, stored = good, plain = good;
  magic[0] = 'X';
  version[7] = 0;
  length[22] = 1;         // 65536 more bytes than the file has
  stored[32 + 5] ^= 1;    // the body no longer matches its stored checksum
  {
    // Both checksums changed so that only the plain one fails.
    std::string body = kList;
    const uint32_t seed = 7;
    popCtrl::UnscrambleBody(reinterpret_cast<uint8_t*>(body.data()), body.size(), seed);
    const uint32_t crc =
        popCtrl::ContainerCrc(reinterpret_cast<const uint8_t*>(body.data()), body.size());
    plain.replace(32, body.size(), body);
    for (int i = 0; i < 4; ++i) {
      plain[24 + i] = static_cast<char>(seed >> (8 * i));
      plain[28 + i] = static_cast<char>(crc >> (8 * i));
    }
  }
  const struct {
    std::string bytes;
    const char* check;
  } cases[] = {{magic, "magic"},
               {version, "version"},
               {length, "length"},
               {good.substr(0, good.size() - 1), "length"},
               {stored, "stored checksum"},
               {plain, "plain checksum"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.check);
    zpc_test::WriteBytes(Path("bad.dat"), c.bytes);
    EXPECT_EQ(Popctl("whitelist unpack " + Path("bad.dat")), 1);
    EXPECT_NE(Err().find(std::string(": ") + c.check + " check failed"), std::string::npos) << Err();
    EXPECT_EQ(Out(), "");
  }
  EXPECT_EQ(Popctl("whitelist unpack " + Path("missing.dat")), 2);
}

TEST_F(PopctlWhitelistTest, PackRefusesWhatTheModuleCouldNotRead) {
  zpc_test::WriteBytes(Path("bad.xml"), "<list><whiteiphost></list>");
  EXPECT_EQ(Popctl("whitelist pack " + Path("bad.xml") + " " + Path("out.dat")), 1);
  EXPECT_FALSE(zpc_test::Exists(Path("out.dat")));
  EXPECT_EQ(Popctl("whitelist pack " + Path("missing.xml") + " " + Path("out.dat")), 2);
  // A list without "whiteiphost" is packed, with a warning.
  zpc_test::WriteBytes(Path("empty.xml"), "<list/>");
  EXPECT_EQ(Popctl("whitelist pack " + Path("empty.xml") + " " + Path("out.dat")), 0);
  EXPECT_NE(Err().find("warning"), std::string::npos);
}

}  // namespace
