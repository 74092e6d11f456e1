// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/process_inspection.h"

namespace platform::fake {

class FakeProcessSource;

/// What the fake answers of one process's inside.
struct FakeInspectedProcess {
  std::vector<ThreadEntry> threads;
  std::vector<OpenFileEntry> openFiles;
  std::vector<ConnectionEntry> connections;
  std::vector<EnvironmentVariable> environment;
  /// False: the environment is refused (`AccessDenied`), as for another user's process.
  bool environmentReadable = true;
  /// False: the open files and connections are refused, as the kernel refuses another user's.
  bool descriptorsReadable = true;
  MemoryRollup memory;
  std::vector<MemoryMapping> mappings;
  /// Files mapped into memory; `heldFiles` adds the open files with a path and the modules of
  /// the process's `FakeProcess::modules`.
  std::vector<std::string> mappedFiles;
};

/// The scripted look into the processes of a `FakeProcessSource`. A process that the table no
/// longer lists answers `Gone`, one that is not `accessible` `AccessDenied`, one without a script
/// empty lists; otherwise what `script` gave.
///
/// Thread: every member may be called from any thread; one mutex guards the scripts.
class FakeProcessInspection final : public ProcessInspection {
 public:
  explicit FakeProcessInspection(FakeProcessSource& source) : source_(source) {}

  void script(std::uint32_t processId, FakeInspectedProcess process);
  /// Run before every look, outside the lock, with the process it is about: a test makes the
  /// looks slow, or makes a process leave just as it is looked into.
  void setLookHook(std::function<void(std::uint32_t processId)> hook);
  /// How many times `privateMemory` was asked, per process, since the source was made.
  std::uint64_t privateMemoryReads(std::uint32_t processId) const;

  Inspected<ThreadEntry> threads(std::uint32_t processId) override;
  Inspected<OpenFileEntry> openFiles(std::uint32_t processId) override;
  Inspected<ConnectionEntry> connections(std::uint32_t processId) override;
  Inspected<EnvironmentVariable> environment(std::uint32_t processId) override;
  MemoryDetails memory(std::uint32_t processId, std::size_t largest) override;
  std::optional<std::uint64_t> privateMemory(std::uint32_t processId) override;
  Inspected<HeldFile> heldFiles(std::uint32_t processId) override;

 private:
  /// `Done` with the script (empty without one), or why not.
  InspectionStatus look(std::uint32_t processId, FakeInspectedProcess& found) const;

  FakeProcessSource& source_;
  mutable std::mutex mutex_;
  std::map<std::uint32_t, FakeInspectedProcess> scripts_;
  std::map<std::uint32_t, std::uint64_t> privateReads_;
  std::function<void(std::uint32_t)> lookHook_;
};

}  // namespace platform::fake
