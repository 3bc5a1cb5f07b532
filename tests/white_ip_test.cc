// The white-IP check end to end: the address in data/netincrease_cfg.ini,
// the list in data/whiteurl.dat, below a temporary host folder.
#include "quality/white_ip.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "quality/zaef_container.h"
#include "test_support.h"

namespace {

using popCtrl::IsWhiteIpHost;

// A list with the given items in its full list and its blur list.
std::string WhiteList(const std::string& full, const std::string& blur = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<list><whiteiphost>"
         "<whiteiphostfull>" + full + "</whiteiphostfull>"
         "<whiteiphostblur>" + blur + "</whiteiphostblur>"
         "</whiteiphost></list>";
}

std::string Item(const std::string& pattern) { return "<item ipaddres=\"" + pattern + "\"/>"; }

// A container whose stored checksum matches its body but whose plain
// checksum (and seed) is not that of the text.
std::string WithWrongPlainChecksum(std::string xml) {
  const uint32_t seed = popCtrl::ContainerCrc(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()) ^ 1;
  popCtrl::UnscrambleBody(reinterpret_cast<uint8_t*>(xml.data()), xml.size(), seed);
  const uint32_t stored =
      popCtrl::ContainerCrc(reinterpret_cast<const uint8_t*>(xml.data()), xml.size());
  std::string file = popCtrl::BuildZaefContainer(std::string(xml.size(), ' '));
  file.replace(32, xml.size(), xml);
  for (int i = 0; i < 4; ++i) {
    file[24 + i] = static_cast<char>(seed >> (8 * i));
    file[28 + i] = static_cast<char>(stored >> (8 * i));
  }
  return file;
}

class WhiteIpTest : public ::testing::Test {
 protected:
  void WriteAddress(const std::string& ip) {
    zpc_test::WriteBytes(config_path(), "[extranetip]\r\nother=1\r\nip=" + ip + "\r\n");
  }
  void WriteList(const std::string& xml) {
    zpc_test::WriteBytes(list_path(), popCtrl::BuildZaefContainer(xml));
  }
  std::string config_path() const { return host_.dir().Join("data/netincrease_cfg.ini"); }
  std::string list_path() const { return host_.dir().Join("data/whiteurl.dat"); }

  zpc_test::HostFixture host_;
};

TEST_F(WhiteIpTest, PatternsArePrefixesOfTheAddressWithItsPointAppended) {
  const struct {
    const char* address;
    std::string list;
    bool white;
  } cases[] = {
      {"10.1.1.5", WhiteList(Item("10.1.1.")), true},
      {"10.1.11.5", WhiteList(Item("10.1.1.")), false},
      {"10.1.1.5", WhiteList(Item("10.1.1")), true},  // no final point: a prefix of text
      {"10.1.11.5", WhiteList(Item("10.1.1")), true},
      {"10.1.1.5", WhiteList(Item("10.1.1.5.")), true},   // one address
      {"10.1.1.50", WhiteList(Item("10.1.1.5.")), false},
      {"10.1.1.5", WhiteList(Item("1.1.")), false},  // only at the start
      {"10.1.1.5", WhiteList(Item("")), true},       // the empty pattern begins everything
      {"10.1.1.5", WhiteList("<item/>"), true},      // as does a missing attribute
      {"10.1.1.5", WhiteList("<item IPADDRES=\"10.\"/>"), true},
      {"10.1.1.5", WhiteList("<Item ipaddres=\"10.\"/>"), false},
      {"abc.1", WhiteList(Item("ABC.")), true},   // the pattern folds to lower case,
      {"ABC.1", WhiteList(Item("ABC.")), false},  // the address does not
      {"10.1.1.5", WhiteList(Item("9.") + "<note/>" + Item("10.")), true},  // others skipped
      {"10.1.1.5", WhiteList(Item("9."), Item("10.1.")), true},  // the blur list too
      {"10.1.1.5", WhiteList("", Item("10.1.")), true},           // after an empty full list
      {"10.1.1.5", WhiteList(Item("9."), Item("8.")), false},
      // A blur list written first is still searched.
      {"10.1.1.5",
       "<l><whiteiphost><whiteiphostblur>" + Item("10.") + "</whiteiphostblur>"
       "<whiteiphostfull>" + Item("9.") + "</whiteiphostfull></whiteiphost></l>",
       true},
      // Only the first "whiteiphost" and the first list of each name count.
      {"10.1.1.5",
       "<l><whiteiphost/><whiteiphost><whiteiphostfull>" + Item("10.") +
           "</whiteiphostfull></whiteiphost></l>",
       false},
      {"10.1.1.5", "<l><WhiteIpHost><whiteiphostfull>" + Item("10.") + "</whiteiphostfull>"
                   "</WhiteIpHost></l>", false},
      {"10.1.1.5", "<l><whiteiphost><whiteiphostfull>" + Item("10.") + "</whiteiphostfull>"
                   "</whiteiphost>", false},  // malformed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.address) + " in " + c.list);
    WriteAddress(c.address);
    WriteList(c.list);
    EXPECT_EQ(IsWhiteIpHost(), c.white);
  }
}

TEST_F(WhiteIpTest, WithoutAnAddressTheListIsNotConsulted) {
  WriteList(WhiteList(Item("")));  // would match any address
  EXPECT_FALSE(IsWhiteIpHost());  // no netincrease_cfg.ini
  zpc_test::WriteBytes(config_path(), "[extranetip]\r\nother=1\r\n");
  EXPECT_FALSE(IsWhiteIpHost());
  zpc_test::WriteBytes(config_path(), "[elsewhere]\r\nip=10.1.1.5\r\n");
  EXPECT_FALSE(IsWhiteIpHost());
  WriteAddress("");
  EXPECT_FALSE(IsWhiteIpHost());
  WriteAddress(std::string(1023, '1'));  // fills the buffer: may have been cut
  EXPECT_FALSE(IsWhiteIpHost());
  WriteAddress(std::string(1022, '1'));
  EXPECT_TRUE(IsWhiteIpHost());
}

TEST_F(WhiteIpTest, ReadExtranetIpGivesTheValueAsWritten) {
  std::u16string address = u"stale";
  EXPECT_FALSE(popCtrl::ReadExtranetIp(&address));
  EXPECT_EQ(address, u"");
  zpc_test::WriteBytes(config_path(), "[ExtranetIP]\r\nIP = \"10.1.1.5\"  \r\n");
  ASSERT_TRUE(popCtrl::ReadExtranetIp(&address));
  EXPECT_EQ(address, u"10.1.1.5");
}

TEST_F(WhiteIpTest, ReadExtranetIpReadsTheFileAsTheProfileCallsReadIt) {
  const std::string ones(1024, '1');
  const struct {
    const char* what;
    std::string config;
    bool accepted;
    std::string address;
  } cases[] = {
      {"a bracket without its close starts no section", "[extranetip\r\nip=10.1.1.5\r\n", false,
       ""},
      {"the name ends at the last bracket", "[extranetip ]]\r\nip=10.1.1.5\r\n", false, ""},
      {"text after the last bracket", "[extranetip]x\r\nip=10.1.1.5\r\n", true, "10.1.1.5"},
      {"a zero unit earlier in the file",
       std::string("[other]\r\nk=\0\r\n[extranetip]\r\nip=10.1.1.5\r\n", 41), true, "10.1.1.5"},
      {"a zero unit in the value", std::string("[extranetip]\r\nip=10.1.1.5\0junk\r\n", 32), true,
       "10.1.1.5"},
      {"only the first section of the name",
       "[extranetip]\r\nother=1\r\n[extranetip]\r\nip=10.1.1.5\r\n", false, ""},
      {"a semicolon line is a key", "[extranetip]\r\n;ip=10.1.1.5\r\n", false, ""},
      {"ASCII names fold", "[EXTRANETIP]\r\nIp=10.1.1.5\r\n", true, "10.1.1.5"},
      {"1,023 characters may have been cut", "[extranetip]\r\nip=" + ones.substr(0, 1023), false,
       ""},
      // A quoted value that fits only without its closing quote loses its
      // last character too, and is then short enough.
      {"quoted, 1,022 characters", "[extranetip]\r\nip=\"" + ones.substr(0, 1022) + "\"", true,
       ones.substr(0, 1022)},
      {"quoted, 1,023 characters", "[extranetip]\r\nip=\"" + ones.substr(0, 1023) + "\"", true,
       ones.substr(0, 1022)},
      {"quoted, 1,024 characters", "[extranetip]\r\nip=\"" + ones + "\"", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zpc_test::WriteBytes(config_path(), c.config);
    std::u16string address;
    EXPECT_EQ(popCtrl::ReadExtranetIp(&address), c.accepted);
    EXPECT_EQ(zpc_test::N(address), c.address);
  }
}

TEST_F(WhiteIpTest, BrokenContainersAndListsAreNotWhite) {
  WriteAddress("10.1.1.5");
  WriteList(WhiteList(Item("10.")));
  ASSERT_TRUE(IsWhiteIpHost());

  const std::string good = popCtrl::BuildZaefContainer(WhiteList(Item("10.")));
  const std::string plain_mismatch = WithWrongPlainChecksum(WhiteList(Item("10.")));
  {
    zpc_test::WriteBytes(list_path(), plain_mismatch);
    std::unique_ptr<uint8_t[]> body;
    uint32_t length = 0;
    popCtrl::ZaefStatus status = popCtrl::ZaefStatus::kOk;
    popCtrl::ReadZaefContainer(zpc_test::U(list_path()), &body, &length, &status);
    ASSERT_EQ(status, popCtrl::ZaefStatus::kPlainChecksum);  // the stored one passed
  }
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"plain checksum", plain_mismatch},
      {"zero-length body", popCtrl::BuildZaefContainer("")},
      {"truncated", good.substr(0, good.size() - 3)},
      {"short", good.substr(0, 20)},
      {"no whiteiphost", popCtrl::BuildZaefContainer("<l><whitelist/></l>")},
      {"deeply nested", popCtrl::BuildZaefContainer([] {
         std::string t;
         for (int i = 0; i < 100000; ++i) t += "<whiteiphost>";
         return t;
       }())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zpc_test::WriteBytes(list_path(), c.bytes);
    EXPECT_FALSE(IsWhiteIpHost());
  }
}

}  // namespace
