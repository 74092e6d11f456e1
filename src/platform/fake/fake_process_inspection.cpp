// SPDX-License-Identifier: MIT
#include "platform/fake/fake_process_inspection.h"

#include <algorithm>
#include <utility>

#include "platform/fake/fake_process_source.h"

namespace platform::fake {

// Answers what is inside a process by joining two sources: the process table decides whether the
// process can be looked into, the scripts decide what is found there. Each query goes through
// look, which runs the hook, asks the table and copies the script out, so the query then works on
// its own copy without the lock.
void FakeProcessInspection::script(std::uint32_t processId, FakeInspectedProcess process) {
  const std::lock_guard lock(mutex_);
  scripts_[processId] = std::move(process);
}

std::uint64_t FakeProcessInspection::privateMemoryReads(std::uint32_t processId) const {
  const std::lock_guard lock(mutex_);
  const auto found = privateReads_.find(processId);
  return found == privateReads_.end() ? 0 : found->second;
}

void FakeProcessInspection::setLookHook(std::function<void(std::uint32_t)> hook) {
  const std::lock_guard lock(mutex_);
  lookHook_ = std::move(hook);
}

InspectionStatus FakeProcessInspection::look(std::uint32_t processId,
                                             FakeInspectedProcess& found) const {
  std::function<void(std::uint32_t)> hook;
  {
    const std::lock_guard lock(mutex_);
    // The hook is copied here and called after the lock is released, so it may itself call script
    // or setLookHook; the mutex is not recursive.
    hook = lookHook_;
  }
  if (hook) hook(processId);
  // Asked only after the hook, so a process that the hook removes is already Gone in this look.
  const auto process = source_.find(processId);
  if (!process) return InspectionStatus::Gone;
  if (!process->accessible || processId == 0) return InspectionStatus::AccessDenied;
  const std::lock_guard lock(mutex_);
  // Without a script, found stays as the caller made it: default-constructed, with empty lists.
  if (const auto scripted = scripts_.find(processId); scripted != scripts_.end()) {
    found = scripted->second;
  }
  return InspectionStatus::Done;
}

Inspected<ThreadEntry> FakeProcessInspection::threads(std::uint32_t processId) {
  FakeInspectedProcess found;
  const InspectionStatus status = look(processId, found);
  if (status != InspectionStatus::Done) return {status, {}};
  return {status, found.threads};
}

Inspected<OpenFileEntry> FakeProcessInspection::openFiles(std::uint32_t processId) {
  FakeInspectedProcess found;
  const InspectionStatus status = look(processId, found);
  if (status != InspectionStatus::Done) return {status, {}};
  // This flag refuses the descriptors alone; threads and memory of the same process still answer.
  if (!found.descriptorsReadable) return {InspectionStatus::AccessDenied, {}};
  return {status, found.openFiles};
}

Inspected<ConnectionEntry> FakeProcessInspection::connections(std::uint32_t processId) {
  FakeInspectedProcess found;
  const InspectionStatus status = look(processId, found);
  if (status != InspectionStatus::Done) return {status, {}};
  if (!found.descriptorsReadable) return {InspectionStatus::AccessDenied, {}};
  return {status, found.connections};
}

Inspected<EnvironmentVariable> FakeProcessInspection::environment(std::uint32_t processId) {
  FakeInspectedProcess found;
  const InspectionStatus status = look(processId, found);
  if (status != InspectionStatus::Done) return {status, {}};
  if (!found.environmentReadable) return {InspectionStatus::AccessDenied, {}};
  return {status, found.environment};
}

MemoryDetails FakeProcessInspection::memory(std::uint32_t processId, std::size_t largest) {
  FakeInspectedProcess found;
  MemoryDetails details;
  details.status = look(processId, found);
  if (details.status != InspectionStatus::Done) return details;
  details.rollup = found.memory;
  details.largestMappings = found.mappings;
  // Largest resident size first. The sort is stable, so equal mappings keep their scripted order
  // and the cut below is repeatable: sizes 5, 9, 9 with largest 2 leave the two nines as scripted.
  std::stable_sort(
      details.largestMappings.begin(), details.largestMappings.end(),
      [](const MemoryMapping& a, const MemoryMapping& b) { return a.resident > b.resident; });
  // The test matters, because resize would otherwise pad a shorter list with empty mappings.
  if (details.largestMappings.size() > largest) details.largestMappings.resize(largest);
  return details;
}

std::optional<std::uint64_t> FakeProcessInspection::privateMemory(std::uint32_t processId) {
  {
    // Counted before the look, so attempts on a gone or refused process count too. The scope ends
    // first because look takes the same mutex.
    const std::lock_guard lock(mutex_);
    ++privateReads_[processId];
  }
  FakeInspectedProcess found;
  if (look(processId, found) != InspectionStatus::Done) return std::nullopt;
  return found.memory.privateBytes;
}

Inspected<HeldFile> FakeProcessInspection::heldFiles(std::uint32_t processId) {
  FakeInspectedProcess found;
  const InspectionStatus status = look(processId, found);
  if (status != InspectionStatus::Done) return {status, {}};
  Inspected<HeldFile> result;
  // Unreadable descriptors only leave out the open files; unlike in openFiles, the call goes on to
  // the mapped files and modules.
  if (found.descriptorsReadable) {
    for (const OpenFileEntry& file : found.openFiles) {
      if (file.kind != OpenFileKind::Socket && file.kind != OpenFileKind::Pipe &&
          file.kind != OpenFileKind::KernelObject) {
        result.items.push_back({HeldFileKind::OpenFile, file.path});
      }
    }
  }
  for (const std::string& path : found.mappedFiles) {
    result.items.push_back({HeldFileKind::MappedFile, path});
  }
  // The table is asked a second time, as look does not hand its entry back. A process that left in
  // between adds no modules but keeps the items collected so far.
  if (const auto process = source_.find(processId)) {
    for (const ModuleEntry& module : process->modules) {
      result.items.push_back({HeldFileKind::Module, module.path});
    }
  }
  return result;
}

}  // namespace platform::fake
