// The white-list container data/whiteurl.dat: a 32-byte header and a body
// that is checksummed twice and scrambled.
//
//   offset  size  field
//        0     4  magic "ZAEF"
//        4     4  version 0xAE120100
//        8    12  words A, B, C (carried, not interpreted)
//       20     4  body length L
//       24     4  ContainerCrc of the plain body; also the scrambling seed
//       28     4  ContainerCrc of the body as stored
//       32     L  the scrambled body
//
// Integers are little-endian; bytes after the body are not read. The reader
// and the writer share the checksum start value and the keystream constants,
// so containers made by WriteZaefContainer are what the reader accepts.
#ifndef ZPOPCTRL_QUALITY_ZAEF_CONTAINER_H_
#define ZPOPCTRL_QUALITY_ZAEF_CONTAINER_H_

#include <zpopctrl/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support/vx_file.h"

namespace popCtrl {

constexpr uint32_t kZaefReaderTag = 0xAE110100;
constexpr uint32_t kZaefVersion = 0xAE120100;
constexpr size_t kZaefHeaderBytes = 32;
// Bodies above this are refused before anything is allocated: a white list
// is a few kilobytes, and the length word is not trusted with more.
constexpr uint32_t kMaxZaefBodyBytes = 16u << 20;

// The reflected CRC-32 (polynomial 0xEDB88320, final complement) continued
// from our own start value; the empty input gives the start value.
uint32_t ContainerCrc(const uint8_t* bytes, size_t n);

// Exclusive-or with a keystream from a 64-bit linear congruential generator
// seeded with seed; the same call scrambles and unscrambles.
void UnscrambleBody(uint8_t* body, size_t n, uint32_t seed);

// Which check a container failed, in the order the reader makes them.
enum class ZaefStatus {
  kOk,
  kInvalidReader,   // the record lacks its tag or its file
  kOpenFailed,      // the file could not be opened or read
  kShortHeader,     // fewer than 32 bytes
  kBadMagic,
  kBadVersion,
  kBadLength,       // the body length runs past the file, or over the limit
  kNoMemory,
  kStoredChecksum,  // the stored body does not match its checksum
  kPlainChecksum,   // the unscrambled body does not match its checksum
};

// A short English name of the status ("magic", "stored checksum", ...).
const char* ZaefStatusName(ZaefStatus status);

// What ReadZaef fills. Prepare it with the tag and an open file; the reader
// leaves the other fields alone unless every check passes.
struct ZaefReader {
  uint32_t tag = 0;                 // kZaefReaderTag, checked on entry
  IVxFile* file = nullptr;          // the open container, not owned
  uint32_t length = 0;              // body bytes
  std::unique_ptr<uint8_t[]> body;  // the unscrambled body, or null
  uint32_t word_a = 0;              // header words, as stored
  uint32_t word_b = 0;
  uint32_t word_c = 0;
  ZaefStatus status = ZaefStatus::kOk;  // the check that failed, if any
};

// Reads the container from the start of reader->file and checks it. S_OK with
// the body, its length and the words stored; E_INVALIDARG for a record
// without its tag or file; E_FAIL for every other failure, with nothing
// allocated left behind. reader->status says which check failed.
HRESULT ReadZaef(ZaefReader* reader);

// Opens path (mode 0: existing, for reading), reads and checks it. On success
// *body owns the unscrambled body and *length is its size; on failure both
// are left empty. status, when not null, receives the check that failed.
bool ReadZaefContainer(const std::u16string& path, std::unique_ptr<uint8_t[]>* body,
                       uint32_t* length, ZaefStatus* status = nullptr);

// The container bytes for this body, with words A, B and C zero. The body
// must not exceed kMaxZaefBodyBytes.
std::string BuildZaefContainer(std::string_view body);

// Writes BuildZaefContainer(body) to path atomically. False when the body is
// too large or the file cannot be written.
bool WriteZaefContainer(const std::u16string& path, std::string_view body);

}  // namespace popCtrl

#endif  // ZPOPCTRL_QUALITY_ZAEF_CONTAINER_H_
