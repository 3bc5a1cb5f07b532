// The POSIX Env: what its file services promise beyond the obvious.
#include "platform/env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/log_file.h"
#include "platform/process.h"
#include "platform/testing.h"
#include "test_support.h"

namespace {

namespace pf = popCtrl::platform;

// A child forked while a lock is held keeps a copy of the lock's description;
// dropping the lock must still free it for everyone else.
TEST(EnvTest, LockReleasedWhileAForkedChildLives) {
  ZPC_POSIX_ONLY("fork");
  zpc_test::TempDir dir;
  const std::u16string data_path = dir.UJoin("f");
  const std::string got = dir.Join("got");
  auto lock = std::make_unique<std::unique_ptr<pf::FileLock>>();
  ASSERT_EQ(pf::Env::Get()->LockDataFile(data_path, lock.get()), pf::Status::kOk);
  // The child lives until the parent has taken the lock again, or gives up.
  pf::ChildProcess child = pf::ForkAndRun([&] { return zpc_test::WaitForFile(got, 5000) ? 0 : 1; });
  ASSERT_GT(child.pid, 0);
  lock.reset();
  std::unique_ptr<pf::FileLock> again;
  ASSERT_EQ(pf::Env::Get()->LockDataFile(data_path, &again), pf::Status::kOk);
  zpc_test::WriteBytes(got, "got");
  EXPECT_EQ(pf::WaitProcess(child), 0) << "the lock was held until the child gave up";
}

// A folder or a pipe at a data file's path must not hang the reader.
TEST(EnvTest, ReadFileRefusesAFolder) {
  zpc_test::TempDir dir;
  pf::Buffer bytes;
  EXPECT_EQ(pf::Env::Get()->ReadFile(dir.upath(), 1 << 20, &bytes), pf::Status::kAccessDenied);
}

TEST(EnvTest, ReadFileRefusesAPipe) {
  ZPC_POSIX_ONLY("pipes in the file system");
  zpc_test::TempDir dir;
  const std::string fifo = dir.Join("pcctrl.dat");
  ASSERT_EQ(pf::WaitProcess(pf::StartProcess({"/usr/bin/mkfifo", fifo})), 0);
  pf::Buffer bytes;
  EXPECT_EQ(pf::Env::Get()->ReadFile(zpc_test::U(fifo), 1 << 20, &bytes),
            pf::Status::kAccessDenied);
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

// Files and folders alike, by their names as the module spells paths (UTF-16
// here, whatever the platform's own form), and never "." or "..".
TEST(EnvTest, ListFolderNamesEveryEntry) {
  zpc_test::TempDir dir;
  pf::Env* env = pf::Env::Get();
  ASSERT_EQ(env->CreateNewFile(dir.UJoin("20240101.bad-20240101000000")), pf::Status::kOk);
  ASSERT_EQ(env->CreateNewFile(dir.upath() + u"/caf\u00E9"), pf::Status::kOk);
  ASSERT_EQ(env->CreateDirectories(dir.UJoin("pcrec")), pf::Status::kOk);
  std::vector<std::u16string> names{u"left from before"};
  ASSERT_EQ(env->ListFolder(dir.upath(), &names), pf::Status::kOk);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::u16string>{u"20240101.bad-20240101000000", u"caf\u00E9", u"pcrec"}));
  ASSERT_EQ(env->ListFolder(dir.UJoin("pcrec"), &names), pf::Status::kOk);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(env->ListFolder(dir.UJoin("missing"), &names), pf::Status::kNotFound);
  EXPECT_NE(env->ListFolder(dir.UJoin("20240101.bad-20240101000000"), &names), pf::Status::kOk)
      << "a file is no folder";
}

}  // namespace

namespace {

namespace fs = std::filesystem;
using zpc_test::Exists;

fs::perms Perms(const std::string& path) {
  return fs::symlink_status(path).permissions() & fs::perms::all;
}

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

TEST(EnvLockTest, LockFileTakesTheDataFilesModeAndNothingWider) {
  ZPC_POSIX_ONLY("file modes");
  zpc_test::TempDir dir;
  const std::string data = dir.Join("day");
  zpc_test::WriteBytes(data, "x");
  struct Case {
    fs::perms data;
    fs::perms lock_before;  // none: the lock file does not exist yet
  };
  const fs::perms rw = fs::perms::owner_read | fs::perms::owner_write;
  const Case cases[] = {
      {rw, fs::perms::none},
      {rw, rw | fs::perms::group_read | fs::perms::others_read},  // an older, wider lock file
      {rw | fs::perms::group_read | fs::perms::group_write, rw},
  };
  for (const Case& c : cases) {
    fs::permissions(data, c.data, fs::perm_options::replace);
    std::error_code ec;
    fs::remove(data + ".lock", ec);
    if (c.lock_before != fs::perms::none) {
      zpc_test::WriteBytes(data + ".lock", "");
      fs::permissions(data + ".lock", c.lock_before, fs::perm_options::replace);
    }
    std::unique_ptr<pf::FileLock> lock;
    ASSERT_EQ(pf::Env::Get()->LockDataFile(zpc_test::U(data), &lock), pf::Status::kOk);
    EXPECT_EQ(Perms(data + ".lock"), c.data);
  }
}

// args: umask (octal), folder. Makes, under that umask, every kind of file
// and folder the module makes, and rewrites the file "kept".
ZPC_CHILD(make_files_under_umask) {
  pf::SetUmaskForTesting(static_cast<uint32_t>(std::stoul(args.at(0), nullptr, 8)));
  const std::string folder = args.at(1);
  pf::Env* env = pf::Env::Get();
  int failed = 0;
  failed |= env->CreateDirectories(zpc_test::U(folder + "/a/b")) != pf::Status::kOk;
  failed |= (env->CreateNewFile(zpc_test::U(folder + "/a/b/new")) != pf::Status::kOk) << 1;
  failed |= (env->WriteFileAtomic(zpc_test::U(folder + "/a/b/saved"), "x", 1) != pf::Status::kOk)
            << 2;
  {
    std::unique_ptr<pf::FileLock> lock;
    failed |= (env->LockDataFile(zpc_test::U(folder + "/a/b/day"), &lock) != pf::Status::kOk) << 3;
    failed |= (env->LockDataFile(zpc_test::U(folder + "/kept"), &lock) != pf::Status::kOk) << 4;
    failed |= (env->WriteFileAtomic(zpc_test::U(folder + "/kept"), "x", 1) != pf::Status::kOk) << 5;
  }
  pf::FileHandle file;
  pf::FileOpenOptions create;
  create.access = pf::FileAccess::kReadWrite;
  create.creation = pf::FileCreation::kCreateAlways;
  failed |=
      (pf::OpenFileHandle(zpc_test::U(folder + "/a/b/handle"), create, &file) != pf::Status::kOk)
      << 6;
  pf::CloseFileHandle(file);
  std::unique_ptr<pf::LogFile> log;
  failed |= (pf::OpenLogFile(zpc_test::U(folder + "/a/b/log"), 1024, "", &log) != pf::Status::kOk)
            << 7;
  return failed;
}

// New folders are made 0777 and new files 0666 within the umask; a rewrite
// keeps the permissions of the file it replaces (and only those: not its
// special bits), whatever the umask; a lock file follows its data file.
TEST(EnvModeTest, NewFilesFollowTheUmaskAndRewritesKeepTheirMode) {
  ZPC_POSIX_ONLY("file modes");
  struct Case {
    const char* umask;
    const char* folder;
    const char* file;
  };
  const Case cases[] = {{"022", "0755", "0644"}, {"002", "0775", "0664"}, {"077", "0700", "0600"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("umask ") + c.umask);
    zpc_test::TempDir dir;
    zpc_test::WriteBytes(dir.Join("kept"), "old");
    fs::permissions(dir.Join("kept"), static_cast<fs::perms>(02640), fs::perm_options::replace);
    ASSERT_EQ(zpc_test::RunChild("make_files_under_umask", {c.umask, dir.path()}), 0);
    for (const char* folder : {"a", "a/b"})
      EXPECT_EQ(zpc_test::OctalMode(dir.Join(folder)), c.folder) << folder;
    for (const char* file : {"a/b/new", "a/b/saved", "a/b/day.lock", "a/b/handle", "a/b/log"})
      EXPECT_EQ(zpc_test::OctalMode(dir.Join(file)), c.file) << file;
    EXPECT_EQ(zpc_test::OctalMode(dir.Join("kept")), "0640");
    EXPECT_EQ(zpc_test::OctalMode(dir.Join("kept.lock")), "0640");
    EXPECT_EQ(zpc_test::ReadBytes(dir.Join("kept")), "x");
  }
}

TEST(EnvLockTest, LockPathThatIsAFolderIsRefused) {
  zpc_test::TempDir dir;
  fs::create_directory(dir.Join("b.lock"));
  std::unique_ptr<pf::FileLock> lock;
  EXPECT_EQ(pf::Env::Get()->LockDataFile(dir.UJoin("b"), &lock), pf::Status::kAccessDenied);
  EXPECT_EQ(lock, nullptr);
}

TEST(EnvLockTest, LockPathThatIsNoRegularFileIsRefused) {
  ZPC_POSIX_ONLY("symbolic links and pipes in the file system");
  zpc_test::TempDir dir;
  const std::string elsewhere = dir.Join("elsewhere");
  // A symbolic link planted at the lock's path must not make its target.
  fs::create_symlink(elsewhere, dir.Join("a.lock"));
  ASSERT_EQ(pf::WaitProcess(pf::StartProcess({"/usr/bin/mkfifo", dir.Join("c.lock")})), 0);
  for (const char* data : {"a", "c"}) {
    SCOPED_TRACE(data);
    std::unique_ptr<pf::FileLock> lock;
    EXPECT_EQ(pf::Env::Get()->LockDataFile(dir.UJoin(data), &lock), pf::Status::kAccessDenied);
    EXPECT_EQ(lock, nullptr);
  }
  EXPECT_FALSE(Exists(elsewhere));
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
