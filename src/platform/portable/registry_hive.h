// The text hive: an in-memory registry parsed from, and rendered to, the
// registry-export format ("Windows Registry Editor Version 5.00").
//
// Platform-neutral; the POSIX registry keeps HKEY_LOCAL_MACHINE in one of
// these. Key paths are full paths with the root, components separated by
// backslashes ("HKEY_LOCAL_MACHINE\\Software\\X"); empty components are
// dropped. Key and value names compare after FoldName. A key exists when it
// was written or when one of its descendants was (missing parents exist
// implicitly). Not thread-safe; callers share a parsed hive only as const.
#ifndef ZPOPCTRL_PLATFORM_PORTABLE_REGISTRY_HIVE_H_
#define ZPOPCTRL_PLATFORM_PORTABLE_REGISTRY_HIVE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace popCtrl::platform {

struct HiveValue {
  std::u16string name;  // as first written; empty for the default value
  uint32_t type = 0;    // registry type (REG_SZ 1, REG_DWORD 4, ...)
  std::string data;     // the value's bytes as a query returns them
  uint64_t order = 0;   // place in the rendered key
};

struct HiveKey {
  std::u16string path;                         // normalised full path, as first written
  std::map<std::u16string, HiveValue> values;  // by folded name
  uint64_t order = 0;                          // place in the rendered hive
};

class RegistryHive {
 public:
  // Replaces the content with the hive in bytes[0, n). FF FE at the start
  // means UTF-16LE (lone surrogates read as U+FFFD), anything else UTF-8 (a
  // UTF-8 BOM is skipped); a zero character ends the text. Lines that do not
  // parse are skipped, and so are values after a key header that does not
  // parse or a deletion; a continuation line that does not parse drops its
  // value and is read again as a line of its own. Never fails.
  void Parse(const char* bytes, size_t n);
  // Lines of the last Parse that were skipped for not parsing (blank lines,
  // comments and the header do not count). A rewrite would drop them.
  size_t unparsed_lines() const { return unparsed_lines_; }

  // The hive in the export format: UTF-8 without BOM, CR LF, the version 5
  // header, keys and values in the order they were first written. Strings
  // that the quoted form cannot carry (no terminator, inner zeros, line
  // breaks, lone surrogates) and DWORDs not of 4 bytes are written as hex(N).
  // Parse(Render()) gives the same keys and values.
  std::string Render() const;

  // Path with empty components dropped: "A\\\\B\\" gives "A\\B".
  static std::u16string NormalizePath(std::u16string_view path);

  bool KeyExists(std::u16string_view path) const;
  // Null when the key or the value is missing. Valid until the hive changes.
  const HiveValue* FindValue(std::u16string_view key_path, std::u16string_view name) const;

  // Adds the key (explicitly) unless it is written already; returns it.
  HiveKey* AddKey(std::u16string_view path);
  // Adds or replaces a value, adding its key when needed.
  void SetValue(std::u16string_view key_path, std::u16string_view name, uint32_t type,
                std::string data);
  // Removes the key and every key below it.
  void DeleteKeyTree(std::u16string_view path);


 private:
  void ParseText(std::u16string_view text);
  void PutValue(HiveKey* key, std::u16string_view name, uint32_t type, std::string data);

  std::map<std::u16string, HiveKey> keys_;  // by folded normalised path
  uint64_t next_order_ = 0;                 // next free place
  size_t unparsed_lines_ = 0;               // skipped by the last parse
};

}  // namespace popCtrl::platform

#endif  // ZPOPCTRL_PLATFORM_PORTABLE_REGISTRY_HIVE_H_
