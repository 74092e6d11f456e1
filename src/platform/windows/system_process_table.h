// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::windows {

/// One thread of a `SystemProcessRecord`, as the system's process information lists it. Times in
/// 100-nanosecond units, `createTime` counted from 1601 (file time).
struct SystemThreadRecord {
  std::uint32_t threadId = 0;
  std::uint64_t kernelTime = 0;
  std::uint64_t userTime = 0;
  std::uint64_t createTime = 0;
  std::uint64_t startAddress = 0;
  std::int32_t priority = 0;      ///< the current (dynamic) priority
  std::int32_t basePriority = 0;  ///< the thread's base priority
  std::uint32_t contextSwitches = 0;
  std::uint32_t state = 0;       ///< KTHREAD_STATE: 2 running, 5 waiting, ...
  std::uint32_t waitReason = 0;  ///< KWAIT_REASON of a waiting thread: 5 and 12 suspended
};

/// One process of the system's process information (`NtQuerySystemInformation` with
/// `SystemProcessInformation`): everything it tells of the process, in plain types. Times in
/// 100-nanosecond units, `creationTime` counted from 1601 (file time); sizes in bytes.
struct SystemProcessRecord {
  std::uint32_t processId = 0;
  std::uint32_t parentProcessId = 0;  ///< the process it was started from (it may be gone)
  /// The image's file name ("notepad.exe"); empty for the idle process, which has none.
  std::wstring imageName;
  std::uint64_t creationTime = 0;
  std::uint64_t kernelTime = 0;
  std::uint64_t userTime = 0;
  /// The base priority of the process (Windows: 4, 6, 8, 10, 13 or 24 by its priority class;
  /// Wine puts its own code of the priority class here, see `priorityClassOfBase`).
  std::int32_t basePriority = 0;
  std::uint32_t threadCount = 0;  ///< as the record says; `threads` holds the records read
  std::uint32_t handleCount = 0;
  std::uint32_t sessionId = 0;
  std::uint64_t virtualSize = 0;
  std::uint64_t peakVirtualSize = 0;
  std::uint64_t workingSet = 0;
  std::uint64_t peakWorkingSet = 0;
  std::uint64_t privateBytes = 0;  ///< committed private memory (the page-file usage)
  std::uint32_t pageFaults = 0;
  std::uint64_t readOperations = 0;
  std::uint64_t writeOperations = 0;
  std::uint64_t otherOperations = 0;
  std::uint64_t readBytes = 0;
  std::uint64_t writtenBytes = 0;
  std::uint64_t otherBytes = 0;
  std::vector<SystemThreadRecord> threads;
};

/// Parses a buffer that `NtQuerySystemInformation(SystemProcessInformation)` filled: the chain
/// of process records, each followed by its thread records, its image name pointing into the
/// buffer itself. `bufferAddress` is where the buffer lay when the system filled it (the names'
/// pointers are addresses there); pass the buffer's own address for a buffer parsed in place.
///
/// The buffer is read as untrusted: a record that runs past the end, a next-offset that does not
/// move forward or leaves the buffer, a name that points outside the buffer or has an odd length
/// end the walk; what was read before stays. `std::nullopt` only when not even one record fits.
/// Any thread.
std::optional<std::vector<SystemProcessRecord>> parseSystemProcessTable(
    const unsigned char* data, std::size_t size, std::uintptr_t bufferAddress);

/// Asks the system for its process information and parses it: every process with its threads, in
/// the system's order, taken at one instant. `std::nullopt` when the system refuses. Any thread.
std::optional<std::vector<SystemProcessRecord>> querySystemProcessTable();

/// The size of a process record and of a thread record in the layout of this build (64-bit or
/// 32-bit Windows), for tests that build such buffers.
std::size_t systemProcessRecordSize();
std::size_t systemThreadRecordSize();

/// Writes a process record (with `process.threads` after it) in the system's layout at `out`,
/// which has room for `systemProcessRecordSize()` plus the threads' records, with the image name
/// pointing to `nameAddress` and `nextEntryOffset` as given: the inverse of the parser, for tests
/// that build hostile buffers.
void writeSystemProcessRecord(const SystemProcessRecord& process, std::uint32_t nextEntryOffset,
                              std::uintptr_t nameAddress, std::uint16_t nameBytes,
                              unsigned char* out);

/// The Windows priority class (`NORMAL_PRIORITY_CLASS`, ...) of a `basePriority` as the system's
/// process information gives it: the base priority that each class sets on Windows (4 idle,
/// 6 below normal, 8 normal, 10 above normal, 13 high, 24 real time; a value between two belongs
/// to the higher, 16 to 31 are real time), or, where `wineCodes`, Wine's code of the class
/// (1 idle, 2 normal, 3 high, 4 real time, 5 below normal, 6 above normal). 0 for a value that
/// names no class.
std::uint32_t priorityClassOfBase(std::int32_t basePriority, bool wineCodes);

/// The base priority that a Windows priority class sets on the process's threads (4, 6, 8, 10,
/// 13 or 24); 0 for anything that is not a priority class.
std::int32_t basePriorityOfClass(std::uint32_t priorityClass);

/// Whether this program runs under Wine (its ntdll says so), whose process information differs
/// from Windows' in the base priority's meaning.
bool runsUnderWine();

}  // namespace platform::windows
