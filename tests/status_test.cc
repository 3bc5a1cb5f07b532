// The result codes that interfaces of the component fix, as the seam makes
// them from its Status: the HRESULTs of a file's creation and the Win32 codes
// of a registry call whose hive could not be used. Hosts and callers compare
// them to the exact values.
#include "platform/status.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "store/ini_wrap.h"
#include "test_support.h"

namespace {

namespace pf = popCtrl::platform;

TEST(StatusTest, EachStatusGivesTheCodesOfTheInterfaces) {
  struct Case {
    pf::Status status;
    uint32_t hresult;  // HresultFromStatus
    int32_t registry;  // RegistryResultFromStatus
  };
  const Case cases[] = {
      {pf::Status::kOk, 0, 0},
      {pf::Status::kNotFound, 0x80070003u, 1016},       // ERROR_PATH_NOT_FOUND
      {pf::Status::kAlreadyExists, 0x80070050u, 1016},  // ERROR_FILE_EXISTS
      {pf::Status::kAccessDenied, 0x80070005u, 5},
      {pf::Status::kTooLarge, 0x80004005u, 1016},  // E_FAIL, ERROR_REGISTRY_IO_FAILED
      {pf::Status::kTimedOut, 0x80004005u, 1016},
      {pf::Status::kQueueTimedOut, 0x80004005u, 1016},
      {pf::Status::kIoError, 0x80004005u, 1016},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    EXPECT_EQ(static_cast<uint32_t>(pf::HresultFromStatus(c.status)), c.hresult);
    EXPECT_EQ(pf::RegistryResultFromStatus(c.status), c.registry);
  }
}

// And through the one caller of the HRESULTs: a file that exists, and a file
// where its folder would be.
TEST(StatusTest, CreateFileWithFolderGivesTheExactCodes) {
  zpc_test::TempDir dir;
  ASSERT_EQ(popCtrl::CreateFileWithFolder(dir.UJoin("x/y")), S_OK);
  EXPECT_EQ(static_cast<uint32_t>(popCtrl::CreateFileWithFolder(dir.UJoin("x/y"))), 0x80070050u);
  zpc_test::WriteBytes(dir.Join("plain"), "");
  EXPECT_EQ(static_cast<uint32_t>(popCtrl::CreateFileWithFolder(dir.UJoin("plain/sub"))),
            0x80070050u);
}

}  // namespace
