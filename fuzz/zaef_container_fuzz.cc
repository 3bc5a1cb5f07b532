// Fuzz target for the white-list container reader. Any bytes read as a
// container are refused with a reason and nothing kept, or give a body that
// lies within the file and the limit and packs back to the same bytes; any
// bytes packed as a body read back unchanged. The reader's reference to the
// file is always given back.
//
// Built with -DZPC_BUILD_FUZZ=ON under clang; scripts/fuzz.sh builds and runs it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "quality/zaef_container.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// The container behind IVxFile, read from memory so that every run sees the
// input exactly and touches no disk; what a reader never calls fails.
class MemoryFile final : public popCtrl::IVxFile {
 public:
  explicit MemoryFile(std::string_view bytes) : bytes_(bytes) {}
  uint32_t references() const { return references_; }

  HRESULT QueryInterface(const GUID* iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid == nullptr || (*iid != IID_IUnknown && *iid != popCtrl::IID_IVxFile))
      return E_NOINTERFACE;
    *out = static_cast<IVxFile*>(this);
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override {
    Check(references_ > 0);  // released more often than taken
    return --references_;
  }
  HRESULT Open(const char16_t*, uint32_t) override { return E_FAIL; }
  HRESULT Read(void* buffer, uint32_t count, uint32_t* done) override {
    if (buffer == nullptr) return E_FAIL;
    const size_t at = static_cast<size_t>(std::min<int64_t>(position_, bytes_.size()));
    const size_t n = std::min<size_t>(count, bytes_.size() - at);
    if (n > 0) std::memcpy(buffer, bytes_.data() + at, n);
    position_ += static_cast<int64_t>(n);
    if (done != nullptr) *done = static_cast<uint32_t>(n);
    return S_OK;
  }
  HRESULT Write(const void*, uint32_t, uint32_t*) override { return E_FAIL; }
  HRESULT Seek(int64_t distance, uint32_t origin, int64_t* position) override {
    const int64_t base = origin == popCtrl::kVxSeekBegin     ? 0
                         : origin == popCtrl::kVxSeekCurrent ? position_
                                                             : static_cast<int64_t>(bytes_.size());
    if (base + distance < 0) return E_FAIL;
    position_ = base + distance;
    if (position != nullptr) *position = position_;
    return S_OK;
  }
  HRESULT Tell(int64_t* position) override {
    *position = position_;
    return S_OK;
  }
  HRESULT SetSize(int64_t, int64_t*) override { return E_FAIL; }
  HRESULT GetSize(int64_t* size) override {
    if (size == nullptr) return E_FAIL;
    *size = static_cast<int64_t>(bytes_.size());
    return S_OK;
  }
  HRESULT Flush() override { return S_OK; }
  HRESULT ReadAt(int64_t offset, void* buffer, uint32_t count, uint32_t* done) override {
    if (offset < 0 || buffer == nullptr || count == 0) return E_INVALIDARG;
    position_ = offset;
    return Read(buffer, count, done);
  }
  HRESULT GetPath(char16_t*, uint32_t* length) override {
    if (length == nullptr) return E_INVALIDARG;
    *length = 0;
    return S_OK;
  }

 private:
  std::string_view bytes_;
  int64_t position_ = 0;
  uint32_t references_ = 0;
};

uint32_t Le32(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  {
    MemoryFile file(input);
    popCtrl::ZaefReader reader;
    reader.tag = popCtrl::kZaefReaderTag;
    reader.file = &file;
    const HRESULT hr = popCtrl::ReadZaef(&reader);
    Check(file.references() == 0);
    if (Failed(hr)) {
      Check(hr == E_FAIL && reader.status != popCtrl::ZaefStatus::kOk);
      Check(!reader.body && reader.length == 0 && reader.word_a == 0);
      if (size < popCtrl::kZaefHeaderBytes)
        Check(reader.status == popCtrl::ZaefStatus::kShortHeader);
      else if (input.substr(0, 4) != "ZAEF")
        Check(reader.status == popCtrl::ZaefStatus::kBadMagic);
    } else {
      Check(hr == S_OK && reader.status == popCtrl::ZaefStatus::kOk && reader.body);
      Check(reader.length <= popCtrl::kMaxZaefBodyBytes);
      Check(popCtrl::kZaefHeaderBytes + reader.length <= size);
      Check(reader.word_a == Le32(input, 8) && reader.word_b == Le32(input, 12) &&
            reader.word_c == Le32(input, 16));
      // Packed again, the body gives the input's bytes up to its end, all
      // but the words, which a pack leaves zero.
      const std::string again = popCtrl::BuildZaefContainer(
          std::string_view(reinterpret_cast<const char*>(reader.body.get()), reader.length));
      Check(again.size() == popCtrl::kZaefHeaderBytes + reader.length);
      Check(again.compare(0, 8, input, 0, 8) == 0);
      Check(again.compare(20, std::string::npos, input, 20, again.size() - 20) == 0);
    }
  }
  {
    const std::string packed = popCtrl::BuildZaefContainer(input);
    MemoryFile file(packed);
    popCtrl::ZaefReader reader;
    reader.tag = popCtrl::kZaefReaderTag;
    reader.file = &file;
    Check(popCtrl::ReadZaef(&reader) == S_OK && file.references() == 0);
    Check(reader.length == size && reader.word_a == 0 && reader.word_b == 0 && reader.word_c == 0);
    Check(std::string_view(reinterpret_cast<const char*>(reader.body.get()), reader.length) ==
          input);
  }
  return 0;
}
