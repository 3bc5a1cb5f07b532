// The POSIX Env: what its file services promise beyond the obvious.
#include "platform/env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "platform/process.h"
#include "test_support.h"

namespace {

namespace pf = popCtrl::platform;

// A child forked while a lock is held keeps a copy of the lock's description;
// dropping the lock must still free it for everyone else.
TEST(EnvTest, LockReleasedWhileAForkedChildLives) {
  zpc_test::TempDir dir;
  const std::u16string lock_path = dir.UJoin("f.lock");
  const std::string got = dir.Join("got");
  auto lock = std::make_unique<std::unique_ptr<pf::FileLock>>();
  ASSERT_EQ(pf::Env::Get()->LockFile(lock_path, lock.get()), pf::Status::kOk);
  // The child lives until the parent has taken the lock again, or gives up.
  pf::ChildProcess child = pf::ForkAndRun([&] { return zpc_test::WaitForFile(got, 5000) ? 0 : 1; });
  ASSERT_GT(child.pid, 0);
  lock.reset();
  std::unique_ptr<pf::FileLock> again;
  ASSERT_EQ(pf::Env::Get()->LockFile(lock_path, &again), pf::Status::kOk);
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

}  // namespace
