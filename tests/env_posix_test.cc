// The POSIX Env: what its files, locks and modes promise where POSIX has
// mechanisms of its own (fork, pipes, file modes, symbolic links).
#include "platform/env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/process.h"
#include "platform/testing.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
namespace pf = popCtrl::platform;
using zpc_test::Exists;

fs::perms Perms(const std::string& path) {
  return fs::symlink_status(path).permissions() & fs::perms::all;
}

// ".." takes away the component before it, whatever a link there leads
// to; and a process whose current directory was removed has nothing to make
// a relative path absolute against.
TEST(EnvTest, AbsolutePathFollowsNoLinkAndNeedsACurrentDirectory) {
  zpc_test::TempDir dir;
  fs::create_directories(dir.Join("real/deep"));
  fs::create_directory_symlink(dir.Join("real/deep"), dir.Join("link"));
  fs::create_directory(dir.Join("gone"));
  std::u16string before;
  ASSERT_EQ(pf::AbsolutePath(u".", &before), pf::Status::kOk);
  pf::Env* env = pf::Env::Get();
  ASSERT_EQ(env->SetWorkingDirectory(dir.upath()), pf::Status::kOk);
  std::u16string cwd, out;
  ASSERT_EQ(pf::AbsolutePath(u".", &cwd), pf::Status::kOk);
  EXPECT_EQ(pf::AbsolutePath(u"link/..", &out), pf::Status::kOk);
  EXPECT_EQ(out, cwd);
  ASSERT_EQ(env->SetWorkingDirectory(dir.UJoin("gone")), pf::Status::kOk);
  fs::remove(dir.Join("gone"));
  out = u"kept";
  EXPECT_EQ(pf::AbsolutePath(u"x", &out), pf::Status::kNotFound);
  EXPECT_EQ(out, u"kept");
  std::u16string absolute;
  EXPECT_EQ(pf::AbsolutePath(cwd + u"/x", &absolute), pf::Status::kOk) << "needs no directory";
  EXPECT_EQ(absolute, cwd + u"/x");
  EXPECT_EQ(env->SetWorkingDirectory(before), pf::Status::kOk);
}

// A child forked while a lock is held keeps a copy of the lock's description;
// dropping the lock must still free it for everyone else.
TEST(EnvTest, LockReleasedWhileAForkedChildLives) {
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

// A pipe at a data file's path must not hang the reader.
TEST(EnvTest, ReadFileRefusesAPipe) {
  zpc_test::TempDir dir;
  const std::string fifo = dir.Join("pcctrl.dat");
  ASSERT_EQ(pf::WaitProcess(pf::StartProcess({"/usr/bin/mkfifo", fifo})), 0);
  pf::Buffer bytes;
  EXPECT_EQ(pf::Env::Get()->ReadFile(zpc_test::U(fifo), 1 << 20, &bytes),
            pf::Status::kAccessDenied);
}

TEST(EnvLockTest, LockFileTakesTheDataFilesModeAndNothingWider) {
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

TEST(EnvLockTest, LockPathThatIsNoRegularFileIsRefused) {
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

}  // namespace
