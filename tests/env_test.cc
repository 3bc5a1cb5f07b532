// The Env: what its file services promise beyond the obvious, on every
// platform.
#include "platform/env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/process.h"
#include "platform/testing.h"
#include "test_support.h"

namespace {

namespace pf = popCtrl::platform;

// A folder at a data file's path must not hang the reader.
TEST(EnvTest, ReadFileRefusesAFolder) {
  zpc_test::TempDir dir;
  pf::Buffer bytes;
  EXPECT_EQ(pf::Env::Get()->ReadFile(dir.upath(), 1 << 20, &bytes), pf::Status::kAccessDenied);
}

TEST(EnvTest, AtomicWriteReplacesWholeAndLeavesNoTemporaryFile) {
  zpc_test::TempDir dir;
  const std::u16string path = dir.UJoin("f");
  zpc_test::WriteBytes(dir.Join("f"), "old content");
  ASSERT_EQ(pf::Env::Get()->WriteFileAtomic(path, "new", 3), pf::Status::kOk);
  EXPECT_EQ(zpc_test::ReadBytes(dir.Join("f")), "new");
  // Into a missing folder: fails, and nothing is left behind.
  EXPECT_EQ(pf::Env::Get()->WriteFileAtomic(dir.UJoin("no/f"), "x", 1), pf::Status::kNotFound);
  size_t entries = 0;
  for (auto it = std::filesystem::directory_iterator(dir.path());
       it != std::filesystem::directory_iterator(); ++it)
    ++entries;
  EXPECT_EQ(entries, 1u);
}

// The names in the folder, sorted.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Each call of a save fails in turn, the Nth for N from 1 until none does:
// the failed save reports why and leaves the old file byte for byte and
// nothing beside it; the save that fails nothing replaces the file.
TEST(EnvTest, EveryFailingCallOfASaveLeavesTheOldFileAlone) {
  using Call = pf::FaultInjectingEnv::Call;
  struct Case {
    Call call;
    pf::Status reported;  // what the save reports when that call fails with kAccessDenied
  };
  const Case cases[] = {
      {Call::kCreateSaveFile, pf::Status::kAccessDenied},
      {Call::kWriteFileHandle, pf::Status::kAccessDenied},
      {Call::kSyncFileHandleData, pf::Status::kAccessDenied},
      {Call::kCloseFileHandle, pf::Status::kIoError},  // the bytes may not all be there
      {Call::kRenameOver, pf::Status::kAccessDenied},
  };
  zpc_test::TempDir dir;
  const std::string path = dir.Join("pcevt.dat");
  const std::string bytes(100000, 'n');
  for (const Case& c : cases) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE("call " + std::to_string(static_cast<int>(c.call)) + ", failing the " +
                   std::to_string(nth) + "th");
      zpc_test::WriteBytes(path, "old");
      pf::FaultInjectingEnv env;
      pf::FaultInjectingEnv::Fault fault;
      fault.nth = nth;
      fault.count = 1;
      fault.status = pf::Status::kAccessDenied;
      env.Inject(c.call, fault);
      const pf::ScopedEnv installed(&env);
      const pf::Status status =
          pf::Env::Get()->WriteFileAtomic(zpc_test::U(path), bytes.data(), bytes.size());
      EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"pcevt.dat"});
      if (env.Failures(c.call) == 0) {
        EXPECT_EQ(status, pf::Status::kOk);
        EXPECT_EQ(zpc_test::ReadBytes(path), bytes);
        EXPECT_GT(nth, 1) << "the call was never made";
        break;
      }
      EXPECT_EQ(status, c.reported);
      EXPECT_EQ(zpc_test::ReadBytes(path), "old");
    }
  }
}

// A temporary name that is taken (nonces that clashed) is drawn anew, up to
// four names in all.
TEST(EnvTest, SaveDrawsAnotherTemporaryNameWhenOneIsTaken) {
  using Call = pf::FaultInjectingEnv::Call;
  zpc_test::TempDir dir;
  const std::string path = dir.Join("f");
  for (int taken : {1, 3, 4}) {
    SCOPED_TRACE(std::to_string(taken) + " names taken");
    zpc_test::WriteBytes(path, "old");
    pf::FaultInjectingEnv env;
    pf::FaultInjectingEnv::Fault fault;
    fault.count = taken;
    fault.status = pf::Status::kAlreadyExists;
    env.Inject(Call::kCreateSaveFile, fault);
    const pf::ScopedEnv installed(&env);
    const pf::Status status = pf::Env::Get()->WriteFileAtomic(zpc_test::U(path), "new", 3);
    EXPECT_EQ(env.Calls(Call::kCreateSaveFile), std::min(taken + 1, 4));
    EXPECT_EQ(status, taken < 4 ? pf::Status::kOk : pf::Status::kAlreadyExists);
    EXPECT_EQ(zpc_test::ReadBytes(path), taken < 4 ? "new" : "old");
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"f"});
  }
}

// Files and folders alike, by their names as the module spells paths (UTF-16
// here, whatever the platform's own form), never "." or "..", and only those
// that start with the prefix when one is given.
TEST(EnvTest, ListFolderNamesEveryEntry) {
  zpc_test::TempDir dir;
  pf::Env* env = pf::Env::Get();
  ASSERT_EQ(env->CreateNewFile(dir.UJoin("20240101.bad-20240101000000")), pf::Status::kOk);
  ASSERT_EQ(env->CreateNewFile(dir.upath() + u"/caf\u00E9"), pf::Status::kOk);
  ASSERT_EQ(env->CreateDirectories(dir.UJoin("pcrec")), pf::Status::kOk);
  const auto listed = [&](const std::u16string& folder, const std::u16string& prefix,
                          pf::Status expected) {
    std::vector<pf::FolderEntry> entries{{u"left from before", false}};
    EXPECT_EQ(env->ListFolder(folder, prefix, &entries), expected);
    std::vector<std::pair<std::u16string, bool>> names;
    for (const pf::FolderEntry& entry : entries) names.emplace_back(entry.name, entry.is_directory);
    std::sort(names.begin(), names.end());
    return names;
  };
  using Names = std::vector<std::pair<std::u16string, bool>>;
  EXPECT_EQ(
      listed(dir.upath(), u"", pf::Status::kOk),
      (Names{{u"20240101.bad-20240101000000", false}, {u"caf\u00E9", false}, {u"pcrec", true}}));
  EXPECT_EQ(listed(dir.upath(), u"caf", pf::Status::kOk), (Names{{u"caf\u00E9", false}}));
  EXPECT_EQ(listed(dir.upath(), u"x", pf::Status::kOk), Names{});
  EXPECT_EQ(listed(dir.UJoin("pcrec"), u"", pf::Status::kOk), Names{});
  EXPECT_EQ(listed(dir.UJoin("missing"), u"", pf::Status::kNotFound), Names{});
  std::vector<pf::FolderEntry> entries;
  EXPECT_NE(env->ListFolder(dir.UJoin("20240101.bad-20240101000000"), u"", &entries),
            pf::Status::kOk)
      << "a file is no folder";
}

// Sets the current directory for a scope.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::u16string& path) {
    EXPECT_EQ(pf::AbsolutePath(u".", &before_), pf::Status::kOk);
    EXPECT_EQ(pf::Env::Get()->SetWorkingDirectory(path), pf::Status::kOk);
  }
  ~ScopedWorkingDirectory() { pf::Env::Get()->SetWorkingDirectory(before_); }

 private:
  std::u16string before_;
};

// Relative and absolute paths alike, by their text alone: the current
// directory first, then ".", ".." and repeated separators resolved.
TEST(EnvTest, AbsolutePathNormalisesTheText) {
  zpc_test::TempDir dir;
  ASSERT_EQ(pf::Env::Get()->CreateDirectories(dir.UJoin("sub")), pf::Status::kOk);
  const ScopedWorkingDirectory in(dir.UJoin("sub"));
  std::u16string cwd;
  ASSERT_EQ(pf::AbsolutePath(u".", &cwd), pf::Status::kOk);
  ASSERT_TRUE(pf::IsAbsolutePath(cwd)) << zpc_test::N(cwd);
  const std::u16string parent = cwd.substr(0, cwd.rfind(u'/'));
  const std::u16string root = cwd.substr(0, cwd.find(u'/') + 1);  // "/" or "C:/"
  std::u16string far_up = cwd;
  for (int i = 0; i < 64; ++i) far_up += u"/..";
  const struct {
    std::u16string path, expected;
  } cases[] = {
      {u"a", cwd + u"/a"},
      {u"a/./b/../c/", cwd + u"/a/c"},
      {u"a//b", cwd + u"/a/b"},
      {u"caf\u00E9", cwd + u"/caf\u00E9"},
      {u"..", parent},
      {u"../sub/x", cwd + u"/x"},
      {cwd + u"/x/../y/.", cwd + u"/y"},
      {far_up, root},
      {far_up + u"/z", root + u"z"},
  };
  for (const auto& c : cases) {
    std::u16string out = u"left from before";
    EXPECT_EQ(pf::AbsolutePath(c.path, &out), pf::Status::kOk) << zpc_test::N(c.path);
    EXPECT_EQ(out, c.expected) << zpc_test::N(c.path);
  }
}

}  // namespace

namespace {

namespace fs = std::filesystem;
using zpc_test::Exists;

// Every entry of the folder whose name holds ".tmp.".
std::vector<std::string> Temporaries(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".tmp.") != std::string::npos) found.push_back(name);
  }
  return found;
}

}  // namespace

TEST(EnvLockTest, LockPathThatIsAFolderIsRefused) {
  zpc_test::TempDir dir;
  fs::create_directory(dir.Join("b.lock"));
  std::unique_ptr<pf::FileLock> lock;
  EXPECT_EQ(pf::Env::Get()->LockDataFile(dir.UJoin("b"), &lock), pf::Status::kAccessDenied);
  EXPECT_EQ(lock, nullptr);
}

TEST(EnvLockTest, LockHeldElsewhereIsWaitedForOnlySoLong) {
  zpc_test::TempDir dir;
  const std::string data = dir.Join("pcevt.dat");
  {
    zpc_test::LockHolder holder(data);
    ASSERT_TRUE(holder.holding());
    std::unique_ptr<pf::FileLock> lock;
    const int64_t start = zpc_test::MonotonicMs();
    EXPECT_EQ(pf::Env::Get()->LockDataFile(zpc_test::U(data), &lock), pf::Status::kTimedOut);
    const int64_t waited = zpc_test::MonotonicMs() - start;
    EXPECT_GE(waited, pf::kLockWaitMilliseconds / 2) << "it waited for the holder first";
    EXPECT_LT(waited, 20 * pf::kLockWaitMilliseconds) << "the wait has a bound";
    EXPECT_EQ(lock, nullptr);
  }
  std::unique_ptr<pf::FileLock> lock;
  EXPECT_EQ(pf::Env::Get()->LockDataFile(zpc_test::U(data), &lock), pf::Status::kOk)
      << "free again once the holder has gone";
}

// Leftovers as a killed saver leaves them, one of them with the name the
// first save of this very process would once have had.
TEST(EnvLockTest, LeftoversOfDeadSaversNeitherBlockNorStay) {
  zpc_test::TempDir dir;
  const std::string data = dir.Join("20240620");
  const std::string mine = data + ".tmp." + std::to_string(pf::CurrentProcessId()) + ".0";
  zpc_test::WriteBytes(mine, "half a save");
  zpc_test::WriteBytes(data + ".tmp.4242.00000000deadbeef.7", "another");
  zpc_test::WriteBytes(dir.Join("20240621.tmp.1.0"), "of another day file");
  ASSERT_EQ(pf::Env::Get()->WriteFileAtomic(zpc_test::U(data), "new", 3), pf::Status::kOk);
  EXPECT_EQ(zpc_test::ReadBytes(data), "new");
  {
    std::unique_ptr<pf::FileLock> lock;
    ASSERT_EQ(pf::Env::Get()->LockDataFile(zpc_test::U(data), &lock), pf::Status::kOk);
  }
  EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{"20240621.tmp.1.0"});
}

// The removal of leftovers is litter-picking: where the folder cannot be
// listed, or a leftover removed, the lock is held all the same.
TEST(EnvLockTest, LeftoversThatCannotBeRemovedLeaveTheLockHeld) {
  using Call = pf::FaultInjectingEnv::Call;
  zpc_test::TempDir dir;
  for (Call call : {Call::kListFolder, Call::kRemoveFile}) {
    const std::string data = dir.Join("day" + std::to_string(static_cast<int>(call)));
    zpc_test::WriteBytes(data + ".tmp.4242.00000000deadbeef.7", "a dead saver's");
    pf::FaultInjectingEnv env;
    env.Inject(call, {});
    const pf::ScopedEnv installed(&env);
    std::unique_ptr<pf::FileLock> lock;
    EXPECT_EQ(pf::Env::Get()->LockDataFile(zpc_test::U(data), &lock), pf::Status::kOk);
    EXPECT_NE(lock, nullptr);
    EXPECT_EQ(env.Failures(call), 1);
    EXPECT_TRUE(Exists(data + ".tmp.4242.00000000deadbeef.7"));
  }
}

// Saves under the lock until killed.
ZPC_CHILD(save_forever) {
  const std::u16string data = zpc_test::U(args.at(0));
  const std::string body(64 * 1024, 'x');
  zpc_test::WriteBytes(args.at(1), "started");
  for (;;) {
    std::unique_ptr<pf::FileLock> lock;
    if (pf::Env::Get()->LockDataFile(data, &lock) != pf::Status::kOk) continue;
    pf::Env::Get()->WriteFileAtomic(data, body.data(), body.size());
  }
}

TEST(EnvLockTest, SaveAfterAKilledSaverSucceeds) {
  zpc_test::TempDir dir;
  const std::string data = dir.Join("pcevt.dat");
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    std::error_code ec;
    fs::remove(dir.Join("started"), ec);
    pf::ChildProcess saver = zpc_test::StartChild("save_forever", {data, dir.Join("started")});
    ASSERT_TRUE(zpc_test::WaitForFile(dir.Join("started")));
    pf::SleepMilliseconds(20 + 7 * round);
    pf::KillProcess(saver);
    EXPECT_EQ(pf::WaitProcess(saver), 128 + 9);
    // Only this process's first lock of the path clears leftovers, so a
    // fresh process makes each check.
    EXPECT_EQ(zpc_test::RunChild("save_once_and_list", {data}), 0);
  }
}

ZPC_CHILD(save_once_and_list) {
  const std::u16string data = zpc_test::U(args.at(0));
  std::unique_ptr<pf::FileLock> lock;
  if (pf::Env::Get()->LockDataFile(data, &lock) != pf::Status::kOk) return 1;
  if (pf::Env::Get()->WriteFileAtomic(data, "whole", 5) != pf::Status::kOk) return 2;
  if (zpc_test::ReadBytes(zpc_test::N(data)) != "whole") return 3;
  const std::string folder = zpc_test::N(data).substr(0, zpc_test::N(data).rfind('/'));
  return Temporaries(folder).empty() ? 0 : 4;
}

TEST(EnvTest, RenameNoReplaceNeverOverwrites) {
  zpc_test::TempDir dir;
  zpc_test::WriteBytes(dir.Join("a"), "a");
  zpc_test::WriteBytes(dir.Join("b"), "b");
  EXPECT_EQ(pf::Env::Get()->RenameFileNoReplace(dir.UJoin("a"), dir.UJoin("b")),
            pf::Status::kAlreadyExists);
  EXPECT_EQ(zpc_test::ReadBytes(dir.Join("b")), "b");
  EXPECT_EQ(pf::Env::Get()->RenameFileNoReplace(dir.UJoin("a"), dir.UJoin("c")), pf::Status::kOk);
  EXPECT_EQ(zpc_test::ReadBytes(dir.Join("c")), "a");
  EXPECT_FALSE(Exists(dir.Join("a")));
}
