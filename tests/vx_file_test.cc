/*
 * Drives VxFile, a reference-counted file object, against real files in a temporary folder and
 * checks both the HRESULT and the output arguments. The fixture holds one reference and opens
 * files by name below that folder; a test may open several in turn on the same object, since Open
 * drops the file that was open before. What the object reports is compared with the bytes on disk,
 * and the count of open descriptors shows whether a file was really closed; where the platform
 * gives no count, those checks are skipped. The last test owns its object by hand and follows the
 * count down to zero.
 */
#include "support/vx_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform_facts.h"
#include "test_support.h"

namespace {

using popCtrl::IVxFile;
using popCtrl::VxFile;
using zpc_test::Exists;
using zpc_test::ReadBytes;
using zpc_test::TempDir;
using zpc_test::WriteBytes;

// Descriptors open in this process, to see files being closed.
size_t OpenDescriptors() { return popCtrl::platform::OpenHandleCount(); }
// Wine does not count a process's handles (it always says 0).
bool HandlesAreCounted() { return OpenDescriptors() != 0; }

class VxFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = new VxFile;
    // A new object starts with a count of zero, so this takes the fixture's one reference and the
    // Release in TearDown destroys the object.
    file_->AddRef();
  }
  void TearDown() override {
    // A test that releases the object itself must set file_ to null, or it would be released twice
    // here.
    if (file_ != nullptr) file_->Release();
  }
  std::u16string Path(const std::string& name) const { return dir_.UJoin(name); }
  HRESULT Open(const std::string& name, uint32_t mode) {
    return file_->Open(Path(name).c_str(), mode);
  }
  // Rewinds first, so the result does not depend on the current position, and leaves the position
  // behind the bytes it read. One Read of at most 4,096 bytes is made; a longer file would come
  // back cut.
  std::string ReadAll() {
    std::string out(4096, '\0');
    uint32_t done = 0;
    EXPECT_EQ(file_->Seek(0, popCtrl::kVxSeekBegin, nullptr), S_OK);
    EXPECT_EQ(file_->Read(out.data(), static_cast<uint32_t>(out.size()), &done), S_OK);
    out.resize(done);
    return out;
  }

  // TearDown runs before the members are destroyed, so the file is closed before the folder object
  // goes.
  TempDir dir_;
  VxFile* file_ = nullptr;
};

TEST_F(VxFileTest, OpenRejectsNullAndEmptyPaths) {
  EXPECT_EQ(file_->Open(nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(file_->Open(u"", 0), E_FAIL);
  uint32_t length = 99;
  EXPECT_EQ(file_->GetPath(nullptr, &length), S_OK);
  // An empty path gives 0, not 1 for a lone terminator.
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(file_->GetPath(nullptr, nullptr), E_INVALIDARG);
}

TEST_F(VxFileTest, FailedOpenKeepsThePathAndGetPathCopiesOnlyWhenItFits) {
  const std::u16string path = Path("missing.bin");
  EXPECT_EQ(file_->Open(path.c_str(), 0), E_FAIL);
  const uint32_t needed = static_cast<uint32_t>(path.size() + 1);

  std::u16string buffer(needed + 4, u'#');
  // One unit too few. The call still returns S_OK, so a caller learns that nothing was copied only
  // by comparing the returned length with the one it passed.
  uint32_t length = needed - 1;
  EXPECT_EQ(file_->GetPath(buffer.data(), &length), S_OK);
  EXPECT_EQ(length, needed);
  EXPECT_EQ(buffer, std::u16string(needed + 4, u'#'));  // nothing copied

  length = needed;
  EXPECT_EQ(file_->GetPath(buffer.data(), &length), S_OK);
  EXPECT_EQ(length, needed);
  EXPECT_EQ(std::u16string(buffer.c_str()), path);
  // The terminator sits at needed - 1, so this is the first unit behind it and must be untouched.
  EXPECT_EQ(buffer[needed], u'#');

  // No file is open after the failure.
  char byte;
  EXPECT_EQ(file_->Read(&byte, 1, nullptr), E_FAIL);
}

TEST_F(VxFileTest, OpenModes) {
  struct Case {
    uint32_t mode;
    bool existing;      // the file exists before the open
    HRESULT open;       // what Open returns
    bool writable;      // Write succeeds
    bool truncated;     // an existing file comes back empty
  };
  // In these rows bit 0x01 gives write access and bit 0x02 creates a missing file or empties an
  // existing one. Bit 0x20 changes neither: 0x21 acts as 0x01. Bits above the low eight drop out,
  // so 0x103 acts as 0x03 and 0x100 as 0x00.
  const Case cases[] = {
      {0x00, true, S_OK, false, false},   {0x00, false, E_FAIL, false, false},
      {0x01, true, S_OK, true, false},    {0x01, false, E_FAIL, false, false},
      {0x02, true, S_OK, false, true},    {0x02, false, S_OK, false, false},
      {0x03, true, S_OK, true, true},     {0x03, false, S_OK, true, false},
      {0x21, true, S_OK, true, false},    {0x20, false, E_FAIL, false, false},
      {0x100, false, E_FAIL, false, false},  // only the low 8 bits count
      {0x103, true, S_OK, true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.existing ? " existing" : " missing"));
    // A fresh name for each row keeps the file of one row from counting as existing in the next.
    const std::string name = "f" + std::to_string(n++);
    if (c.existing) WriteBytes(dir_.Join(name), "old");
    ASSERT_EQ(Open(name, c.mode), c.open);
    if (c.open != S_OK) {
      // A refused open must not leave a new file behind.
      EXPECT_FALSE(Exists(dir_.Join(name)));
      continue;
    }
    // Reading works in every mode here that opens, with or without the write bit.
    EXPECT_EQ(ReadAll(), c.existing && !c.truncated ? "old" : "");
    // Starts at neither expected value, so a failing Write that left the count alone would be
    // noticed.
    uint32_t written = 7;
    EXPECT_EQ(file_->Write("xy", 2, &written), c.writable ? S_OK : E_FAIL);
    EXPECT_EQ(written, c.writable ? 2u : 0u);
  }
}

TEST_F(VxFileTest, TemporaryFileIsPrivateAndGoneWhenClosed) {
  // All three have bit 0x10, which overrides the rest: 0x10 and 0x30 lack the write and create
  // bits of the table above, yet the file is created, emptied and writable.
  for (uint32_t mode : {0x10u, 0x1Fu, 0x30u}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    WriteBytes(dir_.Join("temp.bin"), "stale content");
    ASSERT_EQ(Open("temp.bin", mode), S_OK);
    if (zpc_test::platform_facts::kTemporaryFilesLoseTheirName) {
      EXPECT_FALSE(Exists(dir_.Join("temp.bin")));
    }
    EXPECT_EQ(ReadAll(), "");  // always created: the old content is gone
    EXPECT_EQ(file_->Write("abc", 3, nullptr), S_OK);
    EXPECT_EQ(ReadAll(), "abc");
    uint32_t length = 0;
    EXPECT_EQ(file_->GetPath(nullptr, &length), S_OK);
    // The path is kept by the object, so it can be asked for even when the name has already left
    // the folder.
    EXPECT_EQ(length, Path("temp.bin").size() + 1);
  }
  // Taken while the temporary file is open, so dropping the only reference must lower it by
  // exactly one.
  const size_t before = OpenDescriptors();
  file_->Release();
  file_ = nullptr;
  if (HandlesAreCounted()) {
    EXPECT_EQ(OpenDescriptors(), before - 1);
  }
  EXPECT_FALSE(Exists(dir_.Join("temp.bin")));
}

TEST_F(VxFileTest, SecondOpenClosesTheFirstFile) {
  ASSERT_EQ(Open("first.bin", 0x03), S_OK);
  ASSERT_EQ(file_->Write("one", 3, nullptr), S_OK);
  const size_t with_one = OpenDescriptors();
  WriteBytes(dir_.Join("second.bin"), "two");
  ASSERT_EQ(Open("second.bin", 0), S_OK);
  if (HandlesAreCounted()) {
    // One file closed and one opened leave the count as it was; a leaked first file would make it
    // one higher.
    EXPECT_EQ(OpenDescriptors(), with_one);
  }
  EXPECT_EQ(ReadBytes(dir_.Join("first.bin")), "one");
  EXPECT_EQ(ReadAll(), "two");

  // A failing open also closes the file that was open.
  EXPECT_EQ(Open("missing.bin", 0), E_FAIL);
  if (HandlesAreCounted()) {
    EXPECT_EQ(OpenDescriptors(), with_one - 1);
  }
}

TEST_F(VxFileTest, EveryOperationFailsWithoutAnOpenFile) {
  char buffer[4];
  // Not zero at the start, to show that a failing Read resets the count.
  uint32_t done = 5;
  int64_t value = 0;
  EXPECT_EQ(file_->Read(buffer, 4, &done), E_FAIL);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(file_->Write(buffer, 4, &done), E_FAIL);
  EXPECT_EQ(file_->Seek(0, popCtrl::kVxSeekBegin, &value), E_FAIL);
  EXPECT_EQ(file_->Tell(&value), E_FAIL);
  EXPECT_EQ(file_->SetSize(1, &value), E_FAIL);
  EXPECT_EQ(file_->GetSize(&value), E_FAIL);
  EXPECT_EQ(file_->Flush(), E_FAIL);
  // No open file is reported before the argument checks.
  EXPECT_EQ(file_->ReadAt(0, buffer, 0, &done), E_FAIL);
}

TEST_F(VxFileTest, ReadAndWriteArguments) {
  WriteBytes(dir_.Join("data.bin"), "0123456789");
  ASSERT_EQ(Open("data.bin", 0x01), S_OK);
  char buffer[16] = {};
  EXPECT_EQ(file_->Read(nullptr, 4, nullptr), E_FAIL);
  EXPECT_EQ(file_->Write(nullptr, 4, nullptr), E_FAIL);
  // The two refused calls did not move the position, so this read starts at 0.
  EXPECT_EQ(file_->Read(buffer, 4, nullptr), S_OK);  // the count is optional
  EXPECT_EQ(std::string(buffer, 4), "0123");
  uint32_t done = 0;
  EXPECT_EQ(file_->Read(buffer, 16, &done), S_OK);  // short at the end
  EXPECT_EQ(done, 6u);
  // At the end of the file a read succeeds with 0 bytes. The end shows only in the count, not in
  // the HRESULT.
  EXPECT_EQ(file_->Read(buffer, 16, &done), S_OK);
  EXPECT_EQ(done, 0u);
  // The reads took 4 and 6 bytes, so the position is 10 and the two letters extend the file to 12
  // bytes.
  EXPECT_EQ(file_->Write("AB", 2, &done), S_OK);
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(file_->Flush(), S_OK);
  EXPECT_EQ(ReadBytes(dir_.Join("data.bin")), "0123456789AB");
}

// As on Windows, a file opened for reading has no buffers to flush: the
// flush fails and costs no disk write.
TEST_F(VxFileTest, ReadOnlyFileIsNotFlushed) {
  WriteBytes(dir_.Join("data.bin"), "0123456789");
  ASSERT_EQ(Open("data.bin", 0x00), S_OK);
  EXPECT_EQ(file_->Flush(), E_FAIL);
  EXPECT_EQ(ReadBytes(dir_.Join("data.bin")), "0123456789");
}

TEST_F(VxFileTest, SeekAndTell) {
  WriteBytes(dir_.Join("data.bin"), "0123456789");
  ASSERT_EQ(Open("data.bin", 0), S_OK);
  int64_t position = -7;
  EXPECT_EQ(file_->Seek(-1, popCtrl::kVxSeekBegin, &position), E_FAIL);
  // A failed seek leaves the caller's value alone, unlike a failed Read, which sets its count to
  // 0.
  EXPECT_EQ(position, -7);
  EXPECT_EQ(file_->Seek(-1, popCtrl::kVxSeekCurrent, &position), E_FAIL);  // before the start
  EXPECT_EQ(file_->Seek(3, popCtrl::kVxSeekBegin, &position), S_OK);
  EXPECT_EQ(position, 3);
  EXPECT_EQ(file_->Seek(-1, popCtrl::kVxSeekCurrent, &position), S_OK);
  EXPECT_EQ(position, 2);
  EXPECT_EQ(file_->Seek(-2, popCtrl::kVxSeekEnd, nullptr), S_OK);
  EXPECT_EQ(file_->Tell(&position), S_OK);
  // The end is at 10, so an offset of -2 gives 8.
  EXPECT_EQ(position, 8);
  EXPECT_EQ(file_->Seek(100, popCtrl::kVxSeekEnd, &position), S_OK);  // past the end is fine
  EXPECT_EQ(position, 110);
  EXPECT_EQ(file_->Seek(0, 3, &position), E_FAIL);  // no such origin
}

TEST_F(VxFileTest, SetSizeEndsTheFileAndLeavesThePositionThere) {
  WriteBytes(dir_.Join("data.bin"), "0123456789");
  ASSERT_EQ(Open("data.bin", 0x01), S_OK);
  int64_t size = 0;
  EXPECT_EQ(file_->SetSize(-1, &size), E_FAIL);
  EXPECT_EQ(file_->SetSize(4, &size), S_OK);
  EXPECT_EQ(size, 4);
  int64_t position = 0;
  EXPECT_EQ(file_->Tell(&position), S_OK);
  // The position was 0 after the open; setting the size moved it to the new end.
  EXPECT_EQ(position, 4);
  EXPECT_EQ(ReadBytes(dir_.Join("data.bin")), "0123");
  EXPECT_EQ(file_->SetSize(6, nullptr), S_OK);
  EXPECT_EQ(file_->GetSize(&size), S_OK);
  EXPECT_EQ(size, 6);
  // Growing fills the gap with zero bytes. The explicit length is needed because a string built
  // from the literal alone would stop at the first of them.
  EXPECT_EQ(ReadBytes(dir_.Join("data.bin")), std::string("0123\0\0", 6));
  EXPECT_EQ(file_->GetSize(nullptr), E_FAIL);

  ASSERT_EQ(Open("data.bin", 0), S_OK);
  EXPECT_EQ(file_->SetSize(2, nullptr), E_FAIL);  // read access only
}

TEST_F(VxFileTest, ReadAt) {
  WriteBytes(dir_.Join("data.bin"), "0123456789");
  ASSERT_EQ(Open("data.bin", 0), S_OK);
  char buffer[8] = {};
  uint32_t done = 0;
  EXPECT_EQ(file_->ReadAt(0, buffer, 0, &done), E_INVALIDARG);
  EXPECT_EQ(file_->ReadAt(-1, buffer, 2, &done), E_INVALIDARG);
  EXPECT_EQ(file_->ReadAt(0, nullptr, 2, &done), E_INVALIDARG);
  // Only 4 of the 8 bytes asked for lie behind offset 6, and a short read is still a success.
  EXPECT_EQ(file_->ReadAt(6, buffer, 8, &done), S_OK);
  EXPECT_EQ(std::string(buffer, done), "6789");
  EXPECT_EQ(file_->ReadAt(2, buffer, 3, nullptr), S_OK);
  EXPECT_EQ(std::string(buffer, 3), "234");
  int64_t position = 0;
  EXPECT_EQ(file_->Tell(&position), S_OK);
  // ReadAt moves the shared position: 2 + 3 = 5. Code that mixes it with Read or Write has to seek
  // again.
  EXPECT_EQ(position, 5);
}

TEST_F(VxFileTest, FoldersDoNotOpen) {
  std::filesystem::create_directory(dir_.Join("folder"));
  // POSIX systems let a folder be opened for reading, so success of the system call alone is not
  // enough to accept the path.
  EXPECT_EQ(Open("folder", 0), E_FAIL);
  EXPECT_EQ(Open("folder", 0x03), E_FAIL);
}

TEST(VxFileLifetimeTest, QueryInterfaceAndReferenceCounts) {
  TempDir dir;
  WriteBytes(dir.Join("container.dat"), "HEADbody");
  auto* object = new VxFile;
  EXPECT_EQ(object->AddRef(), 1u);
  ASSERT_EQ(object->Open(dir.UJoin("container.dat").c_str(), 0), S_OK);

  // A pointer that is not null, to show that a refused query clears it.
  void* out = reinterpret_cast<void*>(1);
  const GUID other = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(object->QueryInterface(ZpcIid(&other), &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(object->QueryInterface(ZpcIid(&IID_IUnknown), &out), S_OK);
  EXPECT_EQ(out, static_cast<IVxFile*>(object));
  // The successful query added a reference, making two; the refused one added none.
  EXPECT_EQ(object->Release(), 1u);

  // The reader of the white-list container goes this way.
  IVxFile* file = nullptr;
  ASSERT_EQ(object->QueryInterface(ZpcIid(&popCtrl::IID_IVxFile), reinterpret_cast<void**>(&file)),
            S_OK);
  ASSERT_EQ(file, static_cast<IVxFile*>(object));
  EXPECT_EQ(file->Seek(0, popCtrl::kVxSeekBegin, nullptr), S_OK);
  char header[4], body[8];
  uint32_t done = 0;
  EXPECT_EQ(file->Read(header, 4, &done), S_OK);
  EXPECT_EQ(std::string(header, 4), "HEAD");
  // Continues at offset 4, where the header ended, and gets the remaining 4 of the 8 bytes asked
  // for.
  EXPECT_EQ(file->Read(body, 8, &done), S_OK);
  EXPECT_EQ(std::string(body, done), "body");
  EXPECT_EQ(file->Release(), 1u);

  const size_t before = OpenDescriptors();
  EXPECT_EQ(object->Release(), 0u);  // closes the file and destroys the object
  if (HandlesAreCounted()) {
    EXPECT_EQ(OpenDescriptors(), before - 1);
  }
}

}  // namespace
