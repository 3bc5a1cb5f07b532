// Many host processes writing one day file at once: the lock queue moves,
// so no write may fail for waiting on it.
//
// The run is sized by ZPC_CONTENTION="WRITERS,SHOWS,LOOPERS" (the default is
// a small run for every test pass; scripts/contention.sh runs the big ones).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/pop_control.h"
#include "pop_fixture.h"
#include "store/data_paths.h"
#include "store/show_records.h"
#include "test_support.h"

namespace {

using namespace popCtrl;
using zpc_test::NewPopControl;

struct RunSize {
  int writers = 6;
  int shows = 30;   // per writer
  int loopers = 2;  // processes asking CanShow until the writers are done
};

RunSize RunSizeFromEnvironment() {
  RunSize size;
  if (const char* text = std::getenv("ZPC_CONTENTION")) {
    std::sscanf(text, "%d,%d,%d", &size.writers, &size.shows, &size.loopers);
  }
  return size;
}

// What a child saw, in a file the parent reads: failed calls, notices of
// the seam and the store (a lock wait that timed out, a failed write), the
// calls made and the slowest call in milliseconds.
struct ChildReport {
  int failed = 0;
  int notices = 0;
  int calls = 0;
  int64_t slowest_ms = 0;
};

void WriteReport(const std::string& path, const ChildReport& r) {
  std::ofstream(path) << r.failed << ' ' << r.notices << ' ' << r.calls << ' ' << r.slowest_ms;
}

ChildReport ReadReport(const std::string& path) {
  ChildReport r;
  r.failed = -1;  // no report: the child died before writing one
  std::istringstream(zpc_test::ReadBytes(path)) >> r.failed >> r.notices >> r.calls >> r.slowest_ms;
  return r;
}

// A host of the shared data root (args.at(0)), on the test's clock.
class ChildHost {
 public:
  explicit ChildHost(const std::string& data_root) {
    host_.env().SetNow(zpc_test::kPopNow);
    host_.env().SetVariable("ZPOPCTRL_DATA_ROOT", zpc_test::U(data_root));
    ResetDataRoot();
    pop_ = NewPopControl();
  }
  ~ChildHost() { pop_->Release(); }
  IPopControl2* pop() { return pop_; }

 private:
  zpc_test::HostFixture host_;
  zpc_test::QualitySandbox quality_{host_};
  IPopControl2* pop_ = nullptr;
};

// args: data root, shows, report file. Shows and withdraws one pop as often
// as asked; every call must succeed.
ZPC_CHILD(contention_writer) {
  ChildHost host(args.at(0));
  zpc_test::NoticeRecorder notices;
  ChildReport report;
  const int shows = std::stoi(args.at(1));
  for (int i = 0; i < shows; ++i) {
    const int64_t start = zpc_test::MonotonicMs();
    report.failed += host.pop()->SetPopShowed(9, ZPC_TEXT("Shared")) != 1;
    const int64_t middle = zpc_test::MonotonicMs();
    report.failed += host.pop()->SetPopDisappeared(0, 9, ZPC_TEXT("Shared")) != 1;
    const int64_t end = zpc_test::MonotonicMs();
    report.slowest_ms = std::max({report.slowest_ms, middle - start, end - middle});
    report.calls += 2;
  }
  report.notices = static_cast<int>(notices.notices().size());
  for (const std::string& line : notices.notices()) std::fprintf(stderr, "%s\n", line.c_str());
  WriteReport(args.at(2), report);
  return 0;
}

// args: data root, stop file, report file. Asks CanShow in a tight loop
// until the stop file appears; refusals (the writers' pop is on screen) are
// written to the day file too.
ZPC_CHILD(contention_looper) {
  ChildHost host(args.at(0));
  zpc_test::NoticeRecorder notices;
  ChildReport report;
  while (!zpc_test::Exists(args.at(1))) {
    const int64_t start = zpc_test::MonotonicMs();
    host.pop()->CanShow(9, ZPC_TEXT("Looper"));
    report.slowest_ms = std::max(report.slowest_ms, zpc_test::MonotonicMs() - start);
    ++report.calls;
  }
  report.notices = static_cast<int>(notices.notices().size());
  for (const std::string& line : notices.notices()) std::fprintf(stderr, "%s\n", line.c_str());
  WriteReport(args.at(2), report);
  return 0;
}

TEST(LockContentionTest, HonestWritersLoseNoShow) {
  const RunSize size = RunSizeFromEnvironment();
  zpc_test::SessionDir session;  // one session for all: the pop's event is shared
  zpc_test::TempDir root, reports;
  zpc_test::WriteBytes(root.Join("data/popctrl/cfg/spctrl.dat"), "[com]\ncheckhq=0\n");
  const std::string stop = reports.Join("stop");

  const int64_t start = zpc_test::MonotonicMs();
  std::vector<platform::ChildProcess> loopers, writers;
  for (int i = 0; i < size.loopers; ++i)
    loopers.push_back(zpc_test::StartChild(
        "contention_looper", {root.path(), stop, reports.Join("l" + std::to_string(i))}));
  for (int i = 0; i < size.writers; ++i)
    writers.push_back(zpc_test::StartChild(
        "contention_writer",
        {root.path(), std::to_string(size.shows), reports.Join("w" + std::to_string(i))}));
  for (auto& child : writers) EXPECT_EQ(platform::WaitProcess(child), 0);
  const int64_t elapsed = zpc_test::MonotonicMs() - start;
  zpc_test::WriteBytes(stop, "stop");
  for (auto& child : loopers) EXPECT_EQ(platform::WaitProcess(child), 0);

  ChildReport writing, looping;
  for (int i = 0; i < size.writers + size.loopers; ++i) {
    const bool writer = i < size.writers;
    SCOPED_TRACE(writer ? "writer " + std::to_string(i) : "looper " + std::to_string(i));
    const ChildReport r = ReadReport(
        reports.Join(writer ? "w" + std::to_string(i) : "l" + std::to_string(i - size.writers)));
    EXPECT_EQ(r.failed, 0);
    EXPECT_EQ(r.notices, 0) << "no lock wait timed out, no write failed";
    ChildReport& sum = writer ? writing : looping;
    sum.failed += r.failed;
    sum.notices += r.notices;
    sum.calls += r.calls;
    sum.slowest_ms = std::max(sum.slowest_ms, r.slowest_ms);
  }
  std::printf(
      "%d writers x %d shows, %d loopers: %lld ms; writers %d calls, %d failed, %d notices, "
      "slowest %lld ms; loopers %d calls, %d notices, slowest %lld ms\n",
      size.writers, size.shows, size.loopers, static_cast<long long>(elapsed), writing.calls,
      writing.failed, writing.notices, static_cast<long long>(writing.slowest_ms), looping.calls,
      looping.notices, static_cast<long long>(looping.slowest_ms));

  zpc_test::HostFixture host;
  host.env().SetNow(zpc_test::kPopNow);
  host.env().SetVariable("ZPOPCTRL_DATA_ROOT", root.upath());
  ResetDataRoot();
  ZIniEncrypt records;
  ASSERT_TRUE(records.Load(GetTodayRecordPath(), 0));
  const int expected = size.writers * size.shows;
  EXPECT_EQ(GetCategoryShowCount(records, 9), expected);
  EXPECT_EQ(records.GetInt(u"shared", u"c", 0), expected);
  EXPECT_EQ(records.GetInt(u"com", u"c", 0), expected);
  ResetDataRoot();
}

}  // namespace
