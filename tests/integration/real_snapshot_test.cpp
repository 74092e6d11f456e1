// SPDX-License-Identifier: MIT
// One snapshot of the real machine turned into records, with children this test started.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/linux/linux_process_source.h"
#include "sampling/snapshot.h"
#include "support/test_support.h"

namespace {

const platform::PathSyntax kLinux{"/", '/', false};

void realRows(sampling::ProcessList& rows, platform::ProcessSource& source) {
  sampling::walkProcessSnapshot(source, nullptr, [&](const platform::ProcessEntry& entry) {
    sampling::applyPathRule(sampling::createRowFromEntry(rows, entry, kLinux), entry, source,
                            kLinux);
  });
}

const sampling::ProcessRecord* findRow(const sampling::ProcessList& rows, std::uint32_t pid) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows.at(i).processId == pid) return &rows.at(i);
  }
  return nullptr;
}

TEST(RealSnapshot, ChildrenAppearWithParentThreadsAndPath) {
  testsupport::TempDir dir;
  std::vector<std::unique_ptr<testsupport::ChildProcess>> children;
  for (const char* suffix : {"a", "b"}) {
    children.push_back(std::make_unique<testsupport::ChildProcess>(
        dir, "/bin/sleep", testsupport::uniqueName(std::string("tm-snap-") + suffix),
        std::vector<std::string>{"30"}));
  }
  for (auto& child : children) ASSERT_TRUE(child->waitUntilRunning());

  platform::linuxos::LinuxProcessSource source;
  sampling::ProcessList rows;
  realRows(rows, source);

  for (auto& child : children) {
    const sampling::ProcessRecord* row = findRow(rows, static_cast<std::uint32_t>(child->pid()));
    ASSERT_NE(row, nullptr) << child->executable();
    const std::string name = std::filesystem::path(child->executable()).filename().string();
    EXPECT_EQ(row->parentProcessId, static_cast<std::uint32_t>(getpid()));
    EXPECT_EQ(row->threadCount, 1u);
    EXPECT_EQ(row->exePath, child->executable());
    EXPECT_EQ(row->exeName, name);
    EXPECT_EQ(row->name, name);
  }

  const sampling::ProcessRecord* self = findRow(rows, static_cast<std::uint32_t>(getpid()));
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->exePath, std::filesystem::read_symlink("/proc/self/exe").string());
  EXPECT_GE(self->threadCount, 1u);
}

TEST(RealSnapshot, IdleAndKernelEntriesHaveTheirFixedNames) {
  platform::linuxos::LinuxProcessSource source;
  sampling::ProcessList rows;
  realRows(rows, source);
  ASSERT_GT(rows.size(), 2u);

  const sampling::ProcessRecord& idle = rows.at(0);
  EXPECT_EQ(idle.processId, 0u);
  EXPECT_EQ(idle.exePath, "System Idle Process");
  EXPECT_EQ(idle.exeName, "[System Process]");

  // Kernel threads are one "System" row without an executable file. In a container without
  // its own kernel threads there may be none.
  int systemRows = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows.at(i).exeName == "System") {
      ++systemRows;
      EXPECT_EQ(rows.at(i).exePath, "System");
    }
  }
  EXPECT_LE(systemRows, 1);
}

TEST(RealSnapshot, ReapedChildIsGoneFromTheNextSnapshot) {
  testsupport::TempDir dir;
  auto child = std::make_unique<testsupport::ChildProcess>(
      dir, "/bin/true", testsupport::uniqueName("tm-snap-gone"), std::vector<std::string>{});
  const auto pid = static_cast<std::uint32_t>(child->pid());
  for (int i = 0; i < 500 && !child->reap(); ++i) usleep(2000);
  ASSERT_TRUE(child->reap());
  platform::linuxos::LinuxProcessSource source;
  sampling::ProcessList rows;
  realRows(rows, source);
  const sampling::ProcessRecord* row = findRow(rows, pid);
  // The id may have been reused by an unrelated process meanwhile, but not under this name.
  if (row) {
    EXPECT_NE(row->exeName, std::filesystem::path(child->executable()).filename().string());
  }
}

}  // namespace
