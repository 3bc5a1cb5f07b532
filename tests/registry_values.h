// Reading registry values back in tests, as callers of the seam do.
#ifndef ZPOPCTRL_TESTS_REGISTRY_VALUES_H_
#define ZPOPCTRL_TESTS_REGISTRY_VALUES_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include "platform/registry.h"
#include "utf16_bytes.h"

namespace zpc_test {

// UTF-16LE bytes of text, with the terminator when asked.
inline std::string Utf16Bytes(const std::u16string& text, bool terminator = true) {
  return Utf16LeBytes(text) + (terminator ? std::string(2, '\0') : std::string());
}

inline std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

struct Read {
  int32_t result = -1;
  uint32_t type = 0xFFFFFFFF;
  std::string data;
};

// Queries a value the way callers do: size first, then the data.
inline Read QueryAll(const std::u16string& key_path, const std::u16string& name) {
  namespace pf = popCtrl::platform;
  Read r;
  std::unique_ptr<pf::RegistryKey> key;
  r.result = pf::OpenRegistryKey(key_path, pf::kKeyRead, &key);
  if (r.result != pf::kErrorSuccess) return r;
  uint32_t size = 0;
  r.result = key->QueryValue(name, &r.type, nullptr, &size);
  if (r.result != pf::kErrorSuccess) return r;
  r.data.assign(size, '\0');
  r.result = key->QueryValue(name, &r.type, r.data.data(), &size);
  r.data.resize(size);
  return r;
}

// The size and buffer rules of a query, on a key whose value "s" is the
// REG_SZ "abc": the same on the hive and on the system's registry.
inline void ExpectQueryBufferProtocol(popCtrl::platform::RegistryKey* key) {
  namespace pf = popCtrl::platform;
  uint32_t type = 0;
  uint32_t size = 0;
  EXPECT_EQ(key->QueryValue(u"s", &type, nullptr, &size), pf::kErrorSuccess);
  EXPECT_EQ(type, pf::kRegSz);
  EXPECT_EQ(size, 8u);  // three characters and the terminator

  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  type = 0;
  size = 7;
  EXPECT_EQ(key->QueryValue(u"s", &type, buffer, &size), pf::kErrorMoreData);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(type, pf::kRegSz);

  size = 8;
  EXPECT_EQ(key->QueryValue(u"s", nullptr, buffer, &size), pf::kErrorSuccess);
  EXPECT_EQ(std::string(buffer, 8), Utf16Bytes(u"abc"));
  EXPECT_EQ(buffer[8], 'x');  // nothing past the value

  size = sizeof buffer;
  EXPECT_EQ(key->QueryValue(u"s", nullptr, buffer, &size), pf::kErrorSuccess);
  EXPECT_EQ(size, 8u);

  type = 0;
  EXPECT_EQ(key->QueryValue(u"s", &type, nullptr, nullptr), pf::kErrorSuccess);
  EXPECT_EQ(type, pf::kRegSz);
  EXPECT_EQ(key->QueryValue(u"s", &type, buffer, nullptr), pf::kErrorInvalidParameter);

  type = 77;
  size = 16;
  EXPECT_EQ(key->QueryValue(u"missing", &type, buffer, &size), pf::kErrorFileNotFound);
  EXPECT_EQ(key->QueryValue(u"", &type, buffer, &size), pf::kErrorFileNotFound);
  EXPECT_EQ(type, 77u);
}

}  // namespace zpc_test

#endif  // ZPOPCTRL_TESTS_REGISTRY_VALUES_H_
