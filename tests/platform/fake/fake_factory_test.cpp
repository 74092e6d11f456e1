// SPDX-License-Identifier: MIT
// The tool built on the fake platform runs on what `makeBackend` scripts: it must be able to
// start (texts, process database) and show a small, consistent machine.
#include <algorithm>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/environment.h"
#include "platform/backend.h"

namespace platform {
namespace {

TEST(FakeFactory, TheToolStartsOnItWithTheShippedTexts) {
  const std::unique_ptr<PlatformBackend> owned = makeBackend();
  const Backend backend = owned->services();
  const std::unique_ptr<base::Environment> vars =
      base::buildEnvironment(backend.folders, backend.fileSystem, backend.registry);
  EXPECT_FALSE(vars->englishTexts.empty());
  EXPECT_TRUE(backend.fileSystem.fileExists(vars->toolDir + "data/process.dat"));
}

TEST(FakeFactory, ListsAConsistentMachine) {
  const std::unique_ptr<PlatformBackend> owned = makeBackend();
  const Backend backend = owned->services();
  const auto entries = backend.processes.snapshot();
  ASSERT_TRUE(entries.has_value());
  ASSERT_FALSE(entries->empty());
  const std::uint64_t now = backend.clock.currentFileTime();
  for (const ProcessEntry& entry : *entries) {
    SCOPED_TRACE(entry.exeFile);
    // Every parent is listed, and every process started before the clock's now.
    EXPECT_TRUE(entry.parentProcessId == 0 ||
                std::any_of(entries->begin(), entries->end(), [&](const ProcessEntry& other) {
                  return other.processId == entry.parentProcessId;
                }));
    const auto handle = backend.processes.open(entry.processId);
    ASSERT_TRUE(handle);
    const auto times = handle->times();
    ASSERT_TRUE(times.has_value());
    EXPECT_LT(times->creation, now);
  }
  // The tool sees itself among the processes, as it does on a real machine.
  EXPECT_TRUE(std::any_of(entries->begin(), entries->end(), [&](const ProcessEntry& entry) {
    return backend.processes.executablePath(entry.processId) == backend.folders.executablePath();
  }));
  for (const TopLevelWindow& window : backend.windows.topLevelWindows()) {
    EXPECT_TRUE(std::any_of(entries->begin(), entries->end(), [&](const ProcessEntry& entry) {
      return entry.processId == window.processId;
    })) << window.title;
  }
  EXPECT_TRUE(backend.load.sampleProcessors().processorObjectFound);
  EXPECT_TRUE(backend.load.memoryStatus().has_value());
}

}  // namespace
}  // namespace platform
