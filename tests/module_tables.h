// The tables of a module's file that say what it exports and imports, read
// from its bytes: an ELF64 shared library's dynamic symbols, a 32-bit PE
// file's export and import directories.
#ifndef ZPOPCTRL_TESTS_MODULE_TABLES_H_
#define ZPOPCTRL_TESTS_MODULE_TABLES_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zpc_test {

// Reads the names of the defined symbols of an ELF64 file's dynamic symbol
// table, from the section headers.
inline std::vector<std::string> DefinedDynamicSymbols(const std::string& bytes) {
  auto u16 = [&](size_t o) {
    uint16_t v;
    std::memcpy(&v, bytes.data() + o, 2);
    return v;
  };
  auto u32 = [&](size_t o) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + o, 4);
    return v;
  };
  auto u64 = [&](size_t o) {
    uint64_t v;
    std::memcpy(&v, bytes.data() + o, 8);
    return v;
  };
  std::vector<std::string> names;
  if (bytes.size() < 64 ||
      bytes.compare(0, 4,
                    "\x7f"
                    "ELF") != 0 ||
      bytes[4] != 2)
    return names;
  const uint64_t shoff = u64(0x28);
  const uint16_t shentsize = u16(0x3A), shnum = u16(0x3C);
  for (uint16_t i = 0; i < shnum; ++i) {
    const size_t sh = shoff + static_cast<size_t>(i) * shentsize;
    if (u32(sh + 4) != 11) continue;  // SHT_DYNSYM
    const uint64_t off = u64(sh + 0x18), size = u64(sh + 0x20), entsize = u64(sh + 0x38);
    const uint32_t link = u32(sh + 0x28);
    const size_t strsh = shoff + static_cast<size_t>(link) * shentsize;
    const uint64_t stroff = u64(strsh + 0x18);
    for (uint64_t s = off; s + entsize <= off + size; s += entsize) {
      const uint32_t name = u32(s);
      const uint8_t info = static_cast<uint8_t>(bytes[s + 4]);
      const uint16_t shndx = u16(s + 6);
      const int bind = info >> 4;
      if (shndx == 0 || name == 0 || bind == 0) continue;  // undefined or local
      names.emplace_back(bytes.c_str() + stroff + name);
    }
  }
  return names;
}

// A 32-bit PE file's export names and the DLLs it imports from, found
// through its section table; empty when the file is not one.
struct PeTables {
  std::vector<std::string> exports;
  std::vector<std::string> imports;
};
inline PeTables ReadPeTables(const std::string& bytes) {
  PeTables tables;
  auto in = [&](size_t o, size_t n) { return o <= bytes.size() && n <= bytes.size() - o; };
  auto u16 = [&](size_t o) {
    uint16_t v = 0;
    if (in(o, 2)) std::memcpy(&v, bytes.data() + o, 2);
    return v;
  };
  auto u32 = [&](size_t o) {
    uint32_t v = 0;
    if (in(o, 4)) std::memcpy(&v, bytes.data() + o, 4);
    return v;
  };
  if (!in(0, 64) || bytes.compare(0, 2, "MZ") != 0) return tables;
  const size_t pe = u32(0x3C);
  if (!in(pe, 24) || bytes.compare(pe, 4, std::string("PE\0\0", 4)) != 0) return tables;
  const uint16_t sections = u16(pe + 6), optional_size = u16(pe + 20);
  const size_t optional = pe + 24;
  if (u16(optional) != 0x10B) return tables;  // PE32
  const size_t table = optional + optional_size;
  // The file offset of a relative virtual address.
  auto offset = [&](uint32_t rva) -> size_t {
    for (uint16_t i = 0; i < sections; ++i) {
      const size_t s = table + 40u * i;
      const uint32_t va = u32(s + 12), raw_size = u32(s + 16), raw = u32(s + 20);
      if (rva >= va && rva - va < raw_size) return raw + (rva - va);
    }
    return bytes.size();
  };
  auto text = [&](uint32_t rva) {
    const size_t o = offset(rva);
    return in(o, 1) ? std::string(bytes.c_str() + o) : std::string();
  };
  const uint32_t export_rva = u32(optional + 96), import_rva = u32(optional + 104);
  if (export_rva != 0) {
    const size_t dir = offset(export_rva);
    const uint32_t count = u32(dir + 24), names = u32(dir + 32);
    for (uint32_t i = 0; i < count && i < 4096; ++i)
      tables.exports.push_back(text(u32(offset(names) + 4u * i)));
  }
  if (import_rva != 0) {
    for (size_t d = offset(import_rva); in(d, 20) && u32(d + 12) != 0; d += 20)
      tables.imports.push_back(text(u32(d + 12)));
  }
  return tables;
}

}  // namespace zpc_test

#endif  // ZPOPCTRL_TESTS_MODULE_TABLES_H_
