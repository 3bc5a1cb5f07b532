/*
 * Reads and writes a small container whose body is scrambled and checksummed twice. Reading goes
 * from path to open file, then through the header checks, the size check, the stored checksum,
 * unscrambling and the plain checksum, and hands the body over only when all of them pass. Writing
 * builds the whole container in memory first. The plain checksum doubles as the keystream seed, so
 * both directions need it before they can touch the body.
 */
#include "quality/zaef_container.h"

#include <array>
#include <cstring>
#include <new>

#include "platform/env.h"

namespace popCtrl {

namespace {

constexpr uint8_t kMagic[4] = {'Z', 'A', 'E', 'F'};

// Our own constants: containers are made by WriteZaefContainer with the same
// ones, so any change here makes every existing whiteurl.dat unreadable.
constexpr uint32_t kCrcStart = 0x5A504F50;               // continued CRC start
constexpr uint64_t kLcgMultiplier = 6364136223846793005u;  // A
constexpr uint64_t kLcgIncrement = 1442695040888963407u;   // C
// Bit b of a generator modulo 2^64 repeats after at most 2^(b+1) steps, so the low bits cycle
// quickly; this shift takes bits 33 to 40, whose cycles outlast the largest body.
constexpr unsigned kKeystreamShift = 33;                   // s: the high half mixes best

// Each entry carries one byte through eight bit steps: 128 shifts down to 1 in seven of them, and
// the eighth yields 0xEDB88320.
std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

uint32_t LoadLe32(const uint8_t* p) {
  // Each byte is widened before its shift, since p[3] << 24 on a promoted int would reach the sign
  // bit from 0x80 up. Bytes 00 01 12 AE give 0xAE120100.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void StoreLe32(uint32_t v, char* p) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

HRESULT Fail(ZaefReader* reader, ZaefStatus status) {
  reader->status = status;
  return E_FAIL;
}

}  // namespace

uint32_t ContainerCrc(const uint8_t* bytes, size_t n) {
  static const std::array<uint32_t, 256> table = MakeCrcTable();
  // Complementing the start value undoes the final complement of an earlier run, so kCrcStart acts
  // as the checksum of data already seen. With n = 0 the result is 0x5A504F50 itself.
  uint32_t crc = ~kCrcStart;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void UnscrambleBody(uint8_t* body, size_t n, uint32_t seed) {
  uint64_t state = seed;
  for (size_t k = 0; k < n; ++k) {
    state = state * kLcgMultiplier + kLcgIncrement;  // modulo 2^64 by unsigned wrap
    // The seed's bytes take turns, lowest first: 0x11223344 gives 44, 33, 22, 11, then 44 again.
    // The key depends on seed and position but not on the body, so a second run restores the
    // bytes.
    const uint8_t key = static_cast<uint8_t>(state >> kKeystreamShift) ^
                        static_cast<uint8_t>(seed >> (8 * (k % 4)));
    body[k] ^= key;
  }
}

const char* ZaefStatusName(ZaefStatus status) {
  switch (status) {
    case ZaefStatus::kOk:
      return "ok";
    case ZaefStatus::kInvalidReader:
      return "reader";
    case ZaefStatus::kOpenFailed:
      return "open";
    case ZaefStatus::kShortHeader:
      return "header";
    case ZaefStatus::kBadMagic:
      return "magic";
    case ZaefStatus::kBadVersion:
      return "version";
    case ZaefStatus::kBadLength:
      return "length";
    case ZaefStatus::kNoMemory:
      return "memory";
    case ZaefStatus::kStoredChecksum:
      return "stored checksum";
    case ZaefStatus::kPlainChecksum:
      return "plain checksum";
  }
  return "unknown";
}

HRESULT ReadZaef(ZaefReader* reader) {
  if (reader == nullptr) return E_INVALIDARG;
  if (reader->tag != kZaefReaderTag || reader->file == nullptr) {
    reader->status = ZaefStatus::kInvalidReader;
    return E_INVALIDARG;
  }
  IVxFile* vx = nullptr;
  if (Failed(reader->file->QueryInterface(ZpcIid(&IID_IVxFile), reinterpret_cast<void**>(&vx))) ||
      vx == nullptr)
    return Fail(reader, ZaefStatus::kOpenFailed);
  // Released on every path below.
  struct Releaser {
    IVxFile* f;
    ~Releaser() { f->Release(); }
  } release{vx};

  uint8_t header[kZaefHeaderBytes];
  uint32_t done = 0;
  // Seeking first makes the result independent of where the caller left the file position.
  if (Failed(vx->Seek(0, kVxSeekBegin, nullptr)) ||
      Failed(vx->Read(header, sizeof header, &done)))
    return Fail(reader, ZaefStatus::kOpenFailed);
  if (done < sizeof header) return Fail(reader, ZaefStatus::kShortHeader);
  if (std::memcmp(header, kMagic, sizeof kMagic) != 0) return Fail(reader, ZaefStatus::kBadMagic);
  if (LoadLe32(header + 4) != kZaefVersion) return Fail(reader, ZaefStatus::kBadVersion);
  const uint32_t length = LoadLe32(header + 20);
  const uint32_t plain_crc = LoadLe32(header + 24);
  const uint32_t stored_crc = LoadLe32(header + 28);

  // The length word decides the allocation, so it is checked against the
  // file before anything is allocated.
  int64_t size = 0;
  if (Failed(vx->GetSize(&size))) return Fail(reader, ZaefStatus::kOpenFailed);
  // A file of 40 bytes has room for a body of 8, so a length of 9 is refused. The upper limit also
  // keeps length + 1 below from wrapping to 0.
  if (length > kMaxZaefBodyBytes || static_cast<int64_t>(length) > size - 32)
    return Fail(reader, ZaefStatus::kBadLength);

  // One spare byte so that an empty body is still a real allocation.
  std::unique_ptr<uint8_t[]> body(new (std::nothrow) uint8_t[length + 1]);
  if (!body) return Fail(reader, ZaefStatus::kNoMemory);
  done = 0;
  if (length > 0 && (Failed(vx->Read(body.get(), length, &done)) || done != length))
    return Fail(reader, ZaefStatus::kBadLength);
  if (ContainerCrc(body.get(), length) != stored_crc)
    return Fail(reader, ZaefStatus::kStoredChecksum);
  // The seed comes from the header, which the stored checksum does not cover; a damaged seed word
  // gives a wrong keystream, which the comparison after this step is there to catch.
  UnscrambleBody(body.get(), length, plain_crc);
  if (ContainerCrc(body.get(), length) != plain_crc)
    return Fail(reader, ZaefStatus::kPlainChecksum);

  reader->length = length;
  reader->body = std::move(body);
  reader->word_a = LoadLe32(header + 8);
  reader->word_b = LoadLe32(header + 12);
  reader->word_c = LoadLe32(header + 16);
  reader->status = ZaefStatus::kOk;
  return S_OK;
}

bool ReadZaefContainer(const std::u16string& path, std::unique_ptr<uint8_t[]>* body,
                       uint32_t* length, ZaefStatus* status) {
  body->reset();
  *length = 0;
  VxFile* file = new (std::nothrow) VxFile();
  if (file == nullptr) {
    if (status != nullptr) *status = ZaefStatus::kNoMemory;
    return false;
  }
  file->AddRef();
  ZaefReader reader;
  reader.tag = kZaefReaderTag;
  HRESULT hr = file->Open(path.c_str(), 0);
  if (Succeeded(hr)) {
    reader.file = file;
    hr = ReadZaef(&reader);
  } else {
    // ReadZaef has not run here, so the status would otherwise still read kOk.
    reader.status = ZaefStatus::kOpenFailed;
  }
  file->Release();
  if (status != nullptr) *status = reader.status;
  if (Failed(hr)) return false;
  *body = std::move(reader.body);
  *length = reader.length;
  return true;
}

std::string BuildZaefContainer(std::string_view body) {
  const uint32_t length = static_cast<uint32_t>(body.size());
  std::string out(kZaefHeaderBytes + body.size(), '\0');
  std::memcpy(out.data(), kMagic, sizeof kMagic);
  StoreLe32(kZaefVersion, out.data() + 4);
  // Words A, B and C stay 0.
  StoreLe32(length, out.data() + 20);
  auto* stored = reinterpret_cast<uint8_t*>(out.data() + kZaefHeaderBytes);
  // An empty view may have no data pointer at all.
  if (!body.empty()) std::memcpy(stored, body.data(), body.size());
  // The order matters: this checksum is taken before the body is scrambled in place, the stored
  // one after. An empty body gives 0x5A504F50 in both words.
  const uint32_t plain_crc = ContainerCrc(stored, body.size());
  UnscrambleBody(stored, body.size(), plain_crc);
  StoreLe32(plain_crc, out.data() + 24);
  StoreLe32(ContainerCrc(stored, body.size()), out.data() + 28);
  return out;
}

bool WriteZaefContainer(const std::u16string& path, std::string_view body) {
  // The same limit as in ReadZaef, tested before BuildZaefContainer narrows the size to 32 bits;
  // exactly 16777216 bytes still pass.
  if (body.size() > kMaxZaefBodyBytes) return false;
  const std::string bytes = BuildZaefContainer(body);
  return platform::Env::Get()->WriteFileAtomic(path, bytes.data(), bytes.size()) ==
         platform::Status::kOk;
}

}  // namespace popCtrl
