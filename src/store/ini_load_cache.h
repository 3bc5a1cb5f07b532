// The load cache of the INI models: what the last loads and saves of each
// file made of its bytes, so that a load of the same bytes takes the table
// made then instead of parsing them again.
//
// The policy files are read at every decision and seldom change, the record
// files are read at every decision and mostly last written by this process,
// and comparing bytes costs a small part of parsing them. A load is kept by
// its path and text form (plain or scrambled) and is taken only for the same
// bytes, parsed from the same section context (the section that keys before
// the first section line go to). Its table is shared, read-only, by the
// models that loaded or saved those bytes; the first change a model makes
// gives it a copy of its own.
//
// What the cache keeps, tables included, is held to a byte budget
// (kLoadCacheBudgetBytes); the least recently used loads go first. All of it
// is given back when the module is unloaded. Thread-safe: one lock guards
// the cache, never held while a table is parsed or freed.
#ifndef ZPOPCTRL_STORE_INI_LOAD_CACHE_H_
#define ZPOPCTRL_STORE_INI_LOAD_CACHE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "store/ini_file.h"
#include "store/ini_table.h"

namespace popCtrl {

// What the kept loads may hold together, their tables included: 16 MiB. A
// load that would hold more than all of it on its own is not kept.
constexpr size_t kLoadCacheBudgetBytes = 16 * 1024 * 1024;

// What one load (or save) of a path made of the file's bytes. Never changed
// once kept.
struct IniCachedLoad {
  std::u16string path;
  IniTextForm form;               // it decides how the bytes parse
  std::u16string section_before;  // keys before the first section line went here
  bool any_section_before;        // the bytes have no such keys: section_before is not asked
  std::unique_ptr<platform::Buffer> bytes;
  std::shared_ptr<IniTable> table;  // shared: read only
  std::u16string section_after;     // the section in force after the bytes
  IniLoadResult result;             // kLoaded or kIncomplete
  uint32_t stop_line;               // for kIncomplete: the file's line where reading stopped
  size_t footprint = 0;             // bytes of memory it holds, the table's included
};

// The kept load of path in form, when it was made of exactly these bytes
// from the section context section; null otherwise. A load kept for path
// and form counts as used even when it is not taken.
std::shared_ptr<const IniCachedLoad> FindCachedLoad(const std::u16string& path, IniTextForm form,
                                                    const platform::Buffer& bytes,
                                                    std::u16string_view section);

// Keeps the load as the most recently used, in place of an older one of its
// path and form, and lets the least recently used go until the rest fit the
// budget. False when the load alone is over the budget: it is not kept (nor
// the older one), and its table stays its model's own.
bool KeepCachedLoad(IniCachedLoad load);

}  // namespace popCtrl

#endif  // ZPOPCTRL_STORE_INI_LOAD_CACHE_H_
