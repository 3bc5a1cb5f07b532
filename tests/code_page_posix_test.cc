// The ANSI code page on POSIX: the charset of the process's locale, and
// UTF-8 in the C locale.
#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <string>

#include "platform/process.h"
#include "platform/profile.h"
#include "test_support.h"

namespace {

using namespace popCtrl::platform;
using zpc_test::U;

TEST(CodePageTest, CLocaleReadsUtf8) {
  // The test binary never calls setlocale, so it runs in the C locale.
  EXPECT_EQ(AnsiCodePageName(), "UTF-8");
  EXPECT_EQ(AnsiToUtf16("a\xE4\xB8\xAD\xFF"), u"a\u4E2D\uFFFD");
  EXPECT_EQ(AnsiToUtf16(std::string("ab\0cd", 5)), u"ab");
  std::u16string out = u"x";
  AppendAnsiAsUtf16("a\r\nb\r", 5, &out, true);
  EXPECT_EQ(out, u"xa\n\nb\n");
}

// Runs in a locale whose charset is GBK: the ANSI code page follows it.
ZPC_CHILD(profile_gbk_locale) {
  if (std::setlocale(LC_ALL, "") == nullptr) return 10;
  if (AnsiCodePageName() != "GBK") return 11;
  // "中文", an undefined byte, a lead byte without its trail byte, and one cut
  // off at the end.
  if (AnsiToUtf16("\xD6\xD0\xCE\xC4|\xFF|\x81 |\x81") != u"\u4E2D\u6587|\uFFFD|\uFFFD |\uFFFD")
    return 12;
  std::u16string crlf;
  AppendAnsiAsUtf16("\xD6\xD0\r\n", 4, &crlf, true);
  if (crlf != u"\u4E2D\n\n") return 13;
  const std::u16string path = U(args.at(0));
  char16_t buffer[16];
  if (ReadProfileString(u"\u8282", u"\u952E", u"", buffer, 16, path) != 2) return 14;
  if (std::u16string(buffer) != u"\u4E2D\u6587") return 15;
  // A UTF-8 file with its mark is UTF-8 whatever the code page.
  if (ReadProfileString(u"s", u"k", u"", buffer, 16, U(args.at(1))) != 1 ||
      std::u16string(buffer) != u"\u4E2D")
    return 16;
  return 0;
}

TEST(CodePageTest, AnsiCodePageFollowsTheLocale) {
  zpc_test::TempDir dir;
  // Builds a GBK locale of our own, so the test does not depend on the
  // locales installed on the machine.
  const std::string locales = dir.Join("locales");
  std::filesystem::create_directories(locales);
  const int built = WaitProcess(StartProcess(
      {"/usr/bin/localedef", "-c", "-i", "zh_CN", "-f", "GBK", locales + "/zh_CN.GBK"}));
  if (!zpc_test::Exists(locales + "/zh_CN.GBK/LC_CTYPE"))
    GTEST_SKIP() << "localedef could not build zh_CN.GBK (exit " << built << ")";
  // [节] 键=中文 in GBK.
  const std::string gbk = dir.Join("gbk.ini");
  const std::string utf8 = dir.Join("utf8.ini");
  zpc_test::WriteBytes(gbk, "[\xBD\xDA]\r\n\xBC\xFC=\xD6\xD0\xCE\xC4\r\n");
  zpc_test::WriteBytes(utf8, "\xEF\xBB\xBF[s]\r\nk=\xE4\xB8\xAD\r\n");
  EXPECT_EQ(zpc_test::RunChild("profile_gbk_locale", {gbk, utf8},
                               {{"LOCPATH", locales}, {"LC_ALL", "zh_CN.GBK"}}),
            0);
}

}  // namespace
