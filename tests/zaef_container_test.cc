// The white-list container: checksums, scrambling, and every check of the
// reader against containers written by the writer and then damaged.
#include "quality/zaef_container.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test_support.h"

namespace {

using popCtrl::BuildZaefContainer;
using popCtrl::ContainerCrc;
using popCtrl::ReadZaefContainer;
using popCtrl::UnscrambleBody;
using popCtrl::ZaefStatus;

// Views the string's own bytes without a copy, so the pointer holds only while s lives and is not
// resized.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The textbook bitwise CRC-32, continued from crc.
uint32_t BitwiseCrc32(uint32_t crc, const std::string& data) {
  // The value is inverted on the way in and again on the way out, so the result of one call can be
  // passed as crc to the next. Starting from 0 gives the ordinary CRC-32.
  crc = ~crc;
  for (unsigned char b : data) {
    crc ^= b;
    // 0u - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
    // mixed in just for a 1 bit shifted out.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// Overwrites four bytes in place, lowest first: 0x12345678 is stored as 78 56 34 12. The string
// must already reach offset + 4, as nothing here makes it grow.
void PutLe32(std::string* s, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[offset + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

TEST(ContainerCrcTest, IsTheRunningCrc32ContinuedFromItsStartValue) {
  ASSERT_EQ(BitwiseCrc32(0, "123456789"), 0xCBF43926u);  // the reference itself
  // Zero bytes of input give back the start value itself, so the test asks the code for it instead
  // of repeating a constant.
  const uint32_t start = ContainerCrc(nullptr, 0);
  EXPECT_NE(start, 0u);
  for (const std::string& data : {std::string("a"), std::string("123456789"),
                                 std::string(1000, '\xA5'), std::string("\0\x01\xFF", 3)}) {
    EXPECT_EQ(ContainerCrc(Bytes(data), data.size()), BitwiseCrc32(start, data));
  }
}

TEST(UnscrambleBodyTest, IsItsOwnInverseAndDependsOnTheSeed) {
  const std::string plain = "<root>the same byte again and again: aaaaaaaaaaaaaaaa</root>";
  std::string a = plain, b = plain;
  UnscrambleBody(reinterpret_cast<uint8_t*>(a.data()), a.size(), 1);
  UnscrambleBody(reinterpret_cast<uint8_t*>(b.data()), b.size(), 2);
  EXPECT_NE(a, plain);
  EXPECT_NE(a, b);
  // Repeated plain bytes do not give repeated stored bytes.
  EXPECT_NE(a.substr(38, 8), a.substr(46, 8));
  // The second pass must use seed 1 again: the seed of the first pass is what undoes it.
  UnscrambleBody(reinterpret_cast<uint8_t*>(a.data()), a.size(), 1);
  EXPECT_EQ(a, plain);
}

// Gives a test its own folder and the two outputs of a read. Body may be called only after a read
// that succeeded, since it takes body_ and length_ as they stand.
class ZaefReaderTest : public ::testing::Test {
 protected:
  // Writes bytes as a container file and reads it back.
  bool Read(const std::string& bytes, ZaefStatus* status) {
    zpc_test::WriteBytes(path(), bytes);
    body_.reset();
    // A length no test here writes. A reader that left the output untouched would show up as 12345
    // where 0 or the real size is expected.
    length_ = 12345;
    return ReadZaefContainer(zpc_test::U(path()), &body_, &length_, status);
  }
  std::string path() const { return dir_.Join("whiteurl.dat"); }
  std::string Body() const { return std::string(reinterpret_cast<char*>(body_.get()), length_); }

  zpc_test::TempDir dir_;
  std::unique_ptr<uint8_t[]> body_;
  uint32_t length_ = 0;
};

TEST_F(ZaefReaderTest, WrittenContainerReadsBackWithItsLayout) {
  const std::string xml = "<r><whiteiphost/></r>";
  std::string file = BuildZaefContainer(xml);
  // The header takes 32 bytes and the body follows it directly.
  ASSERT_EQ(file.size(), 32 + xml.size());
  EXPECT_EQ(file.substr(0, 4), "ZAEF");
  // The explicit length of 4 is needed because the text starts with a zero byte, where a plain C
  // string would end at once.
  EXPECT_EQ(file.substr(4, 4), std::string("\x00\x01\x12\xAE", 4));
  EXPECT_EQ(file.substr(8, 12), std::string(12, '\0'));  // words A, B, C
  // The body length, lowest byte first: the XML has 21 characters, which is 0x15.
  EXPECT_EQ(file.substr(20, 4), std::string("\x15\0\0\0", 4));
  EXPECT_NE(file.substr(32), xml);  // stored scrambled

  // Starts on an error value, so kOk below has to come from the reader.
  ZaefStatus status = ZaefStatus::kNoMemory;
  file += "trailing bytes are not read";
  ASSERT_TRUE(Read(file, &status));
  EXPECT_EQ(status, ZaefStatus::kOk);
  EXPECT_EQ(Body(), xml);

  // The words are carried whatever they hold.
  PutLe32(&file, 8, 0xDEADBEEF);
  popCtrl::VxFile* vx = new popCtrl::VxFile();
  vx->AddRef();
  zpc_test::WriteBytes(path(), file);
  ASSERT_EQ(vx->Open(zpc_test::U(path()).c_str(), 0), S_OK);
  popCtrl::ZaefReader reader;
  // ReadZaef wants both the tag and the file set beforehand; the next test shows it refusing a
  // record that lacks them.
  reader.tag = popCtrl::kZaefReaderTag;
  reader.file = vx;
  EXPECT_EQ(popCtrl::ReadZaef(&reader), S_OK);
  // Word A was changed without touching either checksum and the read still succeeds, so the
  // checksums do not cover it.
  EXPECT_EQ(reader.word_a, 0xDEADBEEFu);
  EXPECT_EQ(reader.length, xml.size());
  vx->Release();
}

TEST_F(ZaefReaderTest, ARecordWithoutTagOrFileIsInvalid) {
  popCtrl::ZaefReader reader;
  EXPECT_EQ(popCtrl::ReadZaef(&reader), E_INVALIDARG);  // neither
  reader.tag = popCtrl::kZaefReaderTag;
  EXPECT_EQ(popCtrl::ReadZaef(&reader), E_INVALIDARG);  // no file
  EXPECT_EQ(reader.status, ZaefStatus::kInvalidReader);
}

TEST_F(ZaefReaderTest, EmptyBodyWithMatchingChecksumsIsAValidContainer) {
  ZaefStatus status;
  // A view with no data at all, as an empty buffer gives (found by fuzzing).
  ASSERT_TRUE(Read(BuildZaefContainer(std::string_view()), &status));
  // Read preset 12345, so this 0 was written by the reader.
  EXPECT_EQ(length_, 0u);
}

// The cases start from one good container and damage it in one respect, so the status names the
// check that caught it. Offsets used: magic 0, version 4, length 20, plain checksum 24, stored
// checksum 28, body 32.
TEST_F(ZaefReaderTest, EachDamageFailsItsOwnCheck) {
  const std::string xml = "<r><whiteiphost><whiteiphostfull/></whiteiphost></r>";
  const std::string good = BuildZaefContainer(xml);

  // Stored checksum right, plain checksum wrong: a body scrambled with a
  // seed that is not its checksum.
  std::string wrong_seed = good;
  {
    const uint32_t seed = 0x12345678;
    std::string body = xml;
    UnscrambleBody(reinterpret_cast<uint8_t*>(body.data()), body.size(), seed);
    wrong_seed.replace(32, body.size(), body);
    // The word at 24 is both the seed for unscrambling and the checksum expected of the plain
    // body. With the stored checksum recomputed over the scrambled bytes, the reader gets past
    // that check and fails on the plain one.
    PutLe32(&wrong_seed, 24, seed);
    PutLe32(&wrong_seed, 28, ContainerCrc(Bytes(body), body.size()));
  }
  std::string bad_magic = good, bad_version = good, bad_stored = good, flipped = good;
  bad_magic[3] = 'G';
  bad_version[4] = 0x01;
  bad_stored[28] ^= 1;
  flipped[40] ^= 0x20;  // the stored checksum no longer matches the body
  std::string too_long = good;
  PutLe32(&too_long, 20, static_cast<uint32_t>(xml.size() + 1));
  std::string huge = good;
  // Adding the 32 header bytes to this length in 32 bits would wrap round to 16, which would look
  // as if it fitted in the file.
  PutLe32(&huge, 20, 0xFFFFFFF0u);

  const struct {
    const char* name;
    std::string bytes;
    ZaefStatus status;
  } cases[] = {
      {"empty file", "", ZaefStatus::kShortHeader},
      {"short header", good.substr(0, 31), ZaefStatus::kShortHeader},
      {"truncated body", good.substr(0, good.size() - 1), ZaefStatus::kBadLength},
      {"length beyond the file", too_long, ZaefStatus::kBadLength},
      {"length beyond any file", huge, ZaefStatus::kBadLength},
      {"magic", bad_magic, ZaefStatus::kBadMagic},
      {"version", bad_version, ZaefStatus::kBadVersion},
      {"stored checksum", bad_stored, ZaefStatus::kStoredChecksum},
      {"flipped body byte", flipped, ZaefStatus::kStoredChecksum},
      {"plain checksum", wrong_seed, ZaefStatus::kPlainChecksum},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZaefStatus status = ZaefStatus::kOk;
    EXPECT_FALSE(Read(c.bytes, &status));
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(body_, nullptr);
    EXPECT_EQ(length_, 0u);
  }
  ZaefStatus status = ZaefStatus::kOk;
  EXPECT_FALSE(ReadZaefContainer(dir_.UJoin("missing.dat"), &body_, &length_, &status));
  EXPECT_EQ(status, ZaefStatus::kOpenFailed);
}

TEST_F(ZaefReaderTest, WriterRefusesBodiesTheReaderWouldRefuse) {
  EXPECT_FALSE(popCtrl::WriteZaefContainer(zpc_test::U(path()),
                                           std::string(popCtrl::kMaxZaefBodyBytes + 1, 'x')));
  // The refusal has to come before the file is created, or an oversized body would leave a file
  // behind.
  EXPECT_FALSE(zpc_test::Exists(path()));
  ASSERT_TRUE(popCtrl::WriteZaefContainer(zpc_test::U(path()), "<x/>"));
  ASSERT_TRUE(ReadZaefContainer(zpc_test::U(path()), &body_, &length_));
  EXPECT_EQ(Body(), "<x/>");
}

}  // namespace
