// Shared pieces of the benchmarks.
#ifndef ZPOPCTRL_BENCH_BENCH_SUPPORT_H_
#define ZPOPCTRL_BENCH_BENCH_SUPPORT_H_

#include <cstddef>
#include <string>

#include "platform/testing.h"
#include "support/wide_text.h"

namespace zpc_bench {

// A path in a temporary folder made for this benchmark run (removed at exit).
std::u16string TempPath(const std::string& name);

// The baseline of the loaders: reads the whole file into fresh memory and
// decodes it to UTF-16 as a load does. Returns the bytes read.
size_t ReadAndDecode(const std::u16string& path);

// A host folder of this run (TempPath(name)) with a clock of its own and a
// private session folder, in force while the object lives.
class BenchHost {
 public:
  explicit BenchHost(const std::string& name);
  ~BenchHost();
  BenchHost(const BenchHost&) = delete;
  BenchHost& operator=(const BenchHost&) = delete;
  popCtrl::platform::ControlledEnv& env() { return env_; }

 private:
  popCtrl::platform::ControlledEnv env_;
  popCtrl::platform::ScopedEnv installed_{&env_};
};

// Writes today's record file of the host in force as the module would after
// a busy day: 1000 pop sections with shows, last times and refusals (about
// 34 KB).
void WriteBusyDay();

// Writes a day-record-like file with the model: sections of four keys each,
// about 50 bytes a section, at least 1000 of them and more up to the size
// asked for. Returns its path (TempPath(name)).
template <class Model>
std::u16string MakeDayLikeFile(const std::string& name, size_t target_bytes) {
  Model m;
  for (int i = 0; m.empty() || i < 1000 || i * 50 < static_cast<int>(target_bytes); ++i) {
    // Zero-padded, so that the sections come in order and setting up a large
    // file does not insert into the middle of the table.
    std::u16string number = popCtrl::FormatInt(i);
    const std::u16string section = u"pop" + std::u16string(6 - number.size(), u'0') + number;
    m.SetInt(section, u"c", i % 50);
    m.SetInt(section, u"lt", 1700000000 + i);
    m.SetInt(section, u"vc", i % 3);
    m.SetInt(section, u"cns", i % 11);
  }
  const std::u16string path = TempPath(name);
  m.Save(path);
  return path;
}

}  // namespace zpc_bench

#endif  // ZPOPCTRL_BENCH_BENCH_SUPPORT_H_
