// Profile files on Windows: the system's calls answer, and our own reader
// must answer as they do, file by file and query by query.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "platform/portable/profile_reader.h"
#include "platform/profile.h"
#include "profile_corpus.h"
#include "test_support.h"

namespace {

using namespace popCtrl::platform;
using zpc_test::N;
using zpc_test::U;
namespace profile_corpus = zpc_test::profile_corpus;

const wchar_t* WinText(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

class Win32ProfileTest : public ::testing::Test {
 protected:
  // A new file of its own for each call, so that no cache of the system's
  // can answer for an older one. Written with the system's calls: thousands
  // are, and the C++ streams cost several times more under Wine.
  std::u16string Write(const std::string& bytes) {
    const std::u16string path = dir_.UJoin("p" + std::to_string(count_++) + ".ini");
    HANDLE file = CreateFileW(WinText(path), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << N(path);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    EXPECT_EQ(written, bytes.size());
    CloseHandle(file);
    return path;
  }
  zpc_test::TempDir dir_;
  int count_ = 0;
};

// Text in the system's ANSI code page, and back.
std::string ToAnsi(const std::u16string& text) {
  std::string out(text.size() * 4, '\0');
  const int n = WideCharToMultiByte(CP_ACP, 0, WinText(text), static_cast<int>(text.size()),
                                    out.data(), static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(n > 0 ? n : 0);
  return out;
}

std::u16string FromAnsi(const std::string& bytes) {
  std::u16string out(bytes.size(), u'\0');
  const int n =
      MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()),
                          reinterpret_cast<wchar_t*>(out.data()), static_cast<int>(out.size()));
  out.resize(n > 0 ? n : 0);
  return out;
}

TEST_F(Win32ProfileTest, AnsiFilesAreReadInTheSystemCodePage) {
  const std::u16string accented = u"caf\u00E9";
  const std::u16string text = u"[\u00C9t\u00E9]\r\nk=" + accented + u"\r\n";
  const std::string ansi = ToAnsi(text);
  ASSERT_EQ(FromAnsi(ansi), text) << "the code page " << GetACP() << " cannot hold the text";
  const std::u16string path = Write(ansi);
  char16_t system[16];
  char16_t ours[16];
  EXPECT_EQ(ReadProfileString(u"\u00C9t\u00E9", u"K", u"", system, 16, path), 4u);
  EXPECT_EQ(std::u16string(system), accented);
  EXPECT_EQ(profile_reader::ReadString(u"\u00C9t\u00E9", u"K", u"", ours, 16, path), 4u);
  EXPECT_EQ(std::u16string(ours), accented);
}

TEST_F(Win32ProfileTest, RelativePathsAreTakenAgainstTheCurrentDirectory) {
  Write("[s]\r\nk=here\r\nn=12\r\n");  // p0.ini
  wchar_t old[MAX_PATH];
  ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, old), 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(WinText(dir_.upath())));
  // A bare file name is where the system would look in the Windows folder.
  char16_t text[16];
  const uint32_t n = ReadProfileString(u"s", u"k", u"", text, 16, u"p0.ini");
  const int32_t i = ReadProfileInt(u"s", u"n", 3, u"p0.ini");
  ASSERT_TRUE(SetCurrentDirectoryW(old));
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::u16string(text), u"here");
  EXPECT_EQ(i, 12);
  // No file at all is a missing one too, not the system's own profile.
  EXPECT_EQ(ReadProfileString(u"s", u"k", u"dflt ", text, 16, u""), 4u);
  EXPECT_EQ(std::u16string(text), u"dflt");
  EXPECT_EQ(ReadProfileInt(u"s", u"n", 9, u""), 9);
}

// What one reader answered to one query.
struct Answer {
  uint32_t length;
  std::u16string text;  // the buffer up to its first zero unit
  bool overran;         // wrote past the buffer
  int32_t number;
  bool operator==(const Answer& o) const {
    return length == o.length && text == o.text && overran == o.overran && number == o.number;
  }
};

template <class ReadString, class ReadInt>
Answer Ask(const profile_corpus::Query& q, const std::u16string& path, ReadString read_string,
           ReadInt read_int) {
  std::vector<char16_t> buffer(q.size + 1, u'#');
  Answer a;
  a.length = read_string(q.section, q.key, q.default_value, buffer.data(), q.size, path);
  a.overran = buffer[q.size] != u'#';
  buffer[q.size] = 0;
  a.text = buffer.data();
  a.number = read_int(q.section, q.key, -7, path);
  return a;
}

std::string Show(const Answer& a) {
  std::ostringstream out;
  out << a.length << " \"" << profile_corpus::Escape(a.text) << "\" int " << a.number
      << (a.overran ? " (wrote past the buffer)" : "");
  return out.str();
}

// The bytes the system is given for a corpus file. For UTF-16 of odd length
// the system takes a byte past the file's end as the high byte of the last
// unit, whatever lies there (under Wine it varied from read to read); here
// that byte is 0, as our reader takes it.
std::string SystemFile(const std::string& file) {
  if (file.size() % 2 == 0) return file;
  if (file.rfind("\xFF\xFE", 0) == 0) return file + '\0';
  if (file.rfind("\xFE\xFF", 0) == 0) return file.substr(0, file.size() - 1) + '\0' + file.back();
  return file;
}

TEST_F(Win32ProfileTest, OurReaderAnswersAsTheSystem) {
  const std::vector<profile_corpus::Case> corpus =
      profile_corpus::Corpus(profile_corpus::kRandomFiles);
  // The POSIX tests read this same corpus.
  EXPECT_EQ(profile_corpus::Digest(corpus), profile_corpus::kDigest);
  int compared = 0;
  int differed = 0;
  profile_corpus::CorpusEnv env;  // our reader reads the case from memory
  for (const profile_corpus::Case& c : corpus) {
    const std::u16string path = Write(SystemFile(c.file));
    env.Set(c.file);
    for (const profile_corpus::Query& q : c.queries) {
      const Answer system = Ask(q, path, ReadProfileString, ReadProfileInt);
      const Answer ours = Ask(q, env.kPath, profile_reader::ReadString, profile_reader::ReadInt);
      ++compared;
      if (system == ours) continue;
      // Enough to see the pattern; the count says how many more.
      if (++differed > 25) continue;
      ADD_FAILURE() << c.what << ": file \"" << profile_corpus::Escape(c.file) << "\"\n  asked ["
                    << profile_corpus::Escape(q.section) << "] \"" << profile_corpus::Escape(q.key)
                    << "\" default \"" << profile_corpus::Escape(q.default_value) << "\" into "
                    << q.size << "\n  system: " << Show(system) << "\n  ours:   " << Show(ours);
    }
  }
  EXPECT_EQ(differed, 0) << "of " << compared << " answers";
  EXPECT_GT(compared, 10000);
}

}  // namespace
