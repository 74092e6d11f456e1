// SPDX-License-Identifier: MIT
#include "platform/linux/linux_proc_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using platform::linuxos::LinuxProcFolders;

// Checks that executablePath() names the running program: an existing regular file called
// test_platform_linux, so a renamed test binary fails here.
TEST(LinuxProcFolders, ExecutablePathIsTheTestBinary) {
  LinuxProcFolders folders;
  const std::string path = folders.executablePath();
  EXPECT_EQ(std::filesystem::path(path).filename(), "test_platform_linux");
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

}  // namespace
