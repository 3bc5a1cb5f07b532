// VxFile: a reference-counted file object behind the component interface
// IVxFile.
//
// The creator makes it with new, calls AddRef once before use, and the last
// Release closes the file and destroys the object. The count is a plain
// counter: an object belongs to one thread at a time.
#ifndef ZPOPCTRL_SUPPORT_VX_FILE_H_
#define ZPOPCTRL_SUPPORT_VX_FILE_H_

#include <zpopctrl/types.h>

#include <cstdint>
#include <memory>

#include "platform/file.h"

namespace popCtrl {

// {CDBC13C6-7CAF-4E2C-81B5-095908D268D4}
constexpr GUID IID_IVxFile = {
    0xCDBC13C6, 0x7CAF, 0x4E2C, {0x81, 0xB5, 0x09, 0x59, 0x08, 0xD2, 0x68, 0xD4}};

// Open modes; only the low 8 bits of a mode are looked at. Mode 0 opens an
// existing file for reading and lets others read and write it.
constexpr uint32_t kVxFileReadWrite = 0x01;    // else read access only
constexpr uint32_t kVxFileCreate = 0x02;       // always create, truncating; else open existing
constexpr uint32_t kVxFileTemporary = 0x10;    // read-write, created, private, gone when closed;
                                               // the other bits are then ignored
constexpr uint32_t kVxFileShareRead = 0x20;    // others may only read (not enforced on POSIX)

// Seek origins.
constexpr uint32_t kVxSeekBegin = 0;
constexpr uint32_t kVxSeekCurrent = 1;
constexpr uint32_t kVxSeekEnd = 2;

// Positions, offsets and sizes are signed 64-bit byte counts; byte counts of
// one transfer are unsigned 32-bit. Out pointers marked optional may be null.
// Platform failures all become E_FAIL; the platform's own code is not passed on.
struct IVxFile : IUnknown {
  // Closes the file that is open (after a flush) and opens path in mode.
  // E_INVALIDARG for a null path; E_FAIL when closing the old file failed,
  // the path is empty or the platform refuses. The path is kept for GetPath
  // even when the open fails.
  virtual HRESULT Open(const char16_t* path, uint32_t mode) = 0;
  // Reads up to count bytes at the position; fewer only at the end of the
  // file (still S_OK). E_FAIL for a null buffer or no open file. done optional.
  virtual HRESULT Read(void* buffer, uint32_t count, uint32_t* done) = 0;
  // Writes count bytes at the position. As Read for failures. done optional.
  virtual HRESULT Write(const void* buffer, uint32_t count, uint32_t* done) = 0;
  // Moves by distance from origin (kVxSeek*). E_FAIL with no open file, for a
  // negative distance from the beginning, or when the platform refuses (a
  // target before the start). position optional.
  virtual HRESULT Seek(int64_t distance, uint32_t origin, int64_t* position) = 0;
  // The current position. E_FAIL with no open file.
  virtual HRESULT Tell(int64_t* position) = 0;
  // Ends the file at size bytes and leaves the position there. E_FAIL with no
  // open file, for a negative size, or when the platform refuses (a file open
  // for reading only). new_size optional; when given, GetSize fills it.
  virtual HRESULT SetSize(int64_t size, int64_t* new_size) = 0;
  // E_FAIL for a null size, with no open file, or when the platform fails.
  virtual HRESULT GetSize(int64_t* size) = 0;
  // Hands written data to the storage device. E_FAIL with no open file.
  virtual HRESULT Flush() = 0;
  // Reads count bytes at offset from the beginning; the position is left after
  // them. E_FAIL with no open file (checked first); E_INVALIDARG for a negative
  // offset, a null buffer or a count of 0. done optional.
  virtual HRESULT ReadAt(int64_t offset, void* buffer, uint32_t count, uint32_t* done) = 0;
  // *length in: the units buffer holds; out: the stored path's length in
  // UTF-16 units with its terminator (0 for none). The path and terminator are
  // copied only when buffer is given and large enough. E_INVALIDARG for a null
  // length, else S_OK.
  virtual HRESULT GetPath(char16_t* buffer, uint32_t* length) = 0;

 protected:
  ~IVxFile() = default;
};

class VxFile final : public IVxFile {
 public:
  VxFile() = default;
  VxFile(const VxFile&) = delete;
  VxFile& operator=(const VxFile&) = delete;

  // E_NOINTERFACE (and *out null) for anything but IUnknown and IVxFile;
  // E_POINTER for a null out.
  HRESULT ZPC_CALL QueryInterface(ZPC_REFIID iid, void** out) override;
  ZPC_ULONG ZPC_CALL AddRef() override;
  // Above 1: the count less one. Otherwise the file is closed, the object
  // destroyed and 0 returned.
  ZPC_ULONG ZPC_CALL Release() override;

  HRESULT Open(const char16_t* path, uint32_t mode) override;
  HRESULT Read(void* buffer, uint32_t count, uint32_t* done) override;
  HRESULT Write(const void* buffer, uint32_t count, uint32_t* done) override;
  HRESULT Seek(int64_t distance, uint32_t origin, int64_t* position) override;
  HRESULT Tell(int64_t* position) override;
  HRESULT SetSize(int64_t size, int64_t* new_size) override;
  HRESULT GetSize(int64_t* size) override;
  HRESULT Flush() override;
  HRESULT ReadAt(int64_t offset, void* buffer, uint32_t count, uint32_t* done) override;
  HRESULT GetPath(char16_t* buffer, uint32_t* length) override;

 private:
  ~VxFile() = default;  // only the last Release destroys

  // Flushes and closes the open file, if any; false when closing failed.
  bool CloseOpenFile();

  platform::FileHandle handle_ = platform::kInvalidFileHandle;  // the open file, or invalid
  uint32_t ref_count_ = 0;                                        // plain counter
  std::unique_ptr<char16_t[]> path_;                              // the last Open's path, or null
  uint32_t path_length_ = 0;  // UTF-16 units of path_ with its terminator; 0 with no path
};

}  // namespace popCtrl

#endif  // ZPOPCTRL_SUPPORT_VX_FILE_H_
