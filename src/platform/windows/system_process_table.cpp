// SPDX-License-Identifier: MIT
#include "platform/windows/system_process_table.h"

#include <windows.h>
// After <windows.h>:
#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace platform::windows {
namespace {

// Reads the Windows process table in one call and turns it into plain records. The query function
// fills a growing buffer from the system and hands it to the parser, which walks the chain of
// variable-length records, each a process header followed directly by its threads, and copies the
// fields out. The writer does the reverse for one record, so a table can be built in memory and
// parsed again. The remaining functions translate between base priorities and priority classes,
// where the numbers mean something else under Wine.
constexpr NTSTATUS kStatusInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);

// The records in the system's full layout: the SDK's winternl.h declares most of their fields
// as reserved. The layout is the same from Windows Vista on, 64-bit and 32-bit alike.
struct NativeName {
  USHORT length;  // bytes, without a terminating null
  USHORT maximumLength;
  ULONG_PTR buffer;  // an address in the buffer the system filled
};

// Mirrors memory the system fills, so order and width of the fields are fixed. Fields that the
// code never reads must stay too, since they hold the later ones at their offsets.
struct NativeProcessRecord {
  ULONG nextEntryOffset;
  ULONG numberOfThreads;
  LONGLONG workingSetPrivateSize;
  ULONG hardFaultCount;
  ULONG numberOfThreadsHighWatermark;
  ULONGLONG cycleTime;
  LONGLONG createTime;
  LONGLONG userTime;
  LONGLONG kernelTime;
  // Only the descriptor is stored here; the characters lie elsewhere in the same buffer, at the
  // address it gives.
  NativeName imageName;
  LONG basePriority;
  ULONG_PTR uniqueProcessId;
  ULONG_PTR inheritedFromUniqueProcessId;
  ULONG handleCount;
  ULONG sessionId;
  ULONG_PTR uniqueProcessKey;
  SIZE_T peakVirtualSize;
  SIZE_T virtualSize;
  ULONG pageFaultCount;
  SIZE_T peakWorkingSetSize;
  SIZE_T workingSetSize;
  SIZE_T quotaPeakPagedPoolUsage;
  SIZE_T quotaPagedPoolUsage;
  SIZE_T quotaPeakNonPagedPoolUsage;
  SIZE_T quotaNonPagedPoolUsage;
  // This field, not `privatePageCount`, is the one passed on as `privateBytes`.
  SIZE_T pagefileUsage;
  SIZE_T peakPagefileUsage;
  SIZE_T privatePageCount;
  LONGLONG readOperationCount;
  LONGLONG writeOperationCount;
  LONGLONG otherOperationCount;
  LONGLONG readTransferCount;
  LONGLONG writeTransferCount;
  LONGLONG otherTransferCount;
};

// The three times stand in another order than in the process record: kernel, user, create here,
// but create, user, kernel there.
struct NativeThreadRecord {
  LONGLONG kernelTime;
  LONGLONG userTime;
  LONGLONG createTime;
  ULONG waitTime;
  ULONG_PTR startAddress;
  ULONG_PTR uniqueProcess;
  ULONG_PTR uniqueThread;
  LONG priority;
  LONG basePriority;
  ULONG contextSwitches;
  ULONG threadState;
  ULONG waitReason;
};

constexpr bool k64Bit = sizeof(void*) == 8;
// These checks stop the build when a changed field or packing shifts the layout, which would
// otherwise show only as wrong numbers at run time.
static_assert(sizeof(NativeProcessRecord) == (k64Bit ? 0x100 : 0xB8));
static_assert(sizeof(NativeThreadRecord) == (k64Bit ? 0x50 : 0x40));
static_assert(offsetof(NativeProcessRecord, imageName) == 0x38);
static_assert(offsetof(NativeProcessRecord, uniqueProcessId) == (k64Bit ? 0x50 : 0x44));
static_assert(offsetof(NativeProcessRecord, workingSetSize) == (k64Bit ? 0x90 : 0x68));
static_assert(offsetof(NativeProcessRecord, readTransferCount) == (k64Bit ? 0xE8 : 0xA0));
static_assert(offsetof(NativeThreadRecord, uniqueThread) == (k64Bit ? 0x30 : 0x24));
static_assert(offsetof(NativeThreadRecord, threadState) == (k64Bit ? 0x44 : 0x34));
// What the SDK declares must agree with it where this file and others use the SDK's types.
static_assert(sizeof(SYSTEM_PROCESS_INFORMATION) == sizeof(NativeProcessRecord));
static_assert(sizeof(SYSTEM_THREAD_INFORMATION) == sizeof(NativeThreadRecord));

// The system's counters are signed; a negative one becomes 0 rather than a huge unsigned number.
std::uint64_t unsignedCount(LONGLONG value) {
  return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

SystemThreadRecord threadOf(const NativeThreadRecord& native) {
  SystemThreadRecord thread;
  thread.threadId = static_cast<std::uint32_t>(native.uniqueThread);
  thread.kernelTime = unsignedCount(native.kernelTime);
  thread.userTime = unsignedCount(native.userTime);
  thread.createTime = unsignedCount(native.createTime);
  thread.startAddress = native.startAddress;
  thread.priority = native.priority;
  thread.basePriority = native.basePriority;
  thread.contextSwitches = native.contextSwitches;
  thread.state = native.threadState;
  thread.waitReason = native.waitReason;
  return thread;
}

}  // namespace

// The native structs are private to this file, so these sizes let a caller lay out a buffer: on
// 64-bit, a process with 3 threads takes 256 + 3 * 80 = 496 bytes before any name.
std::size_t systemProcessRecordSize() { return sizeof(NativeProcessRecord); }
std::size_t systemThreadRecordSize() { return sizeof(NativeThreadRecord); }

// `data` is where the bytes are now, `bufferAddress` the address the name pointers in them refer
// to; the two may differ when the bytes were copied or built by hand. A malformed record ends the
// walk but keeps the processes read before it, so nullopt means that not even the first record
// could be used.
std::optional<std::vector<SystemProcessRecord>> parseSystemProcessTable(
    const unsigned char* data, std::size_t size, std::uintptr_t bufferAddress) {
  if (data == nullptr || size < sizeof(NativeProcessRecord)) return std::nullopt;
  std::vector<SystemProcessRecord> processes;
  std::size_t offset = 0;
  // `offset` never exceeds `size`, because the step at the end of the loop is checked first, so
  // this unsigned subtraction cannot wrap.
  while (size - offset >= sizeof(NativeProcessRecord)) {
    // memcpy: the records of a hostile buffer need not be aligned.
    NativeProcessRecord native;
    std::memcpy(&native, data + offset, sizeof native);
    const std::size_t threadsStart = offset + sizeof native;
    // Checking the thread count against the space left also bounds the `reserve` below. With 160
    // bytes left on 64-bit there is room for 2 threads, so a record claiming 3 is dropped.
    const std::size_t room = (size - threadsStart) / sizeof(NativeThreadRecord);
    if (native.numberOfThreads > room) break;
    SystemProcessRecord process;
    process.processId = static_cast<std::uint32_t>(native.uniqueProcessId);
    process.parentProcessId = static_cast<std::uint32_t>(native.inheritedFromUniqueProcessId);
    process.creationTime = unsignedCount(native.createTime);
    process.kernelTime = unsignedCount(native.kernelTime);
    process.userTime = unsignedCount(native.userTime);
    process.basePriority = native.basePriority;
    process.threadCount = native.numberOfThreads;
    process.handleCount = native.handleCount;
    process.sessionId = native.sessionId;
    process.virtualSize = native.virtualSize;
    process.peakVirtualSize = native.peakVirtualSize;
    process.workingSet = native.workingSetSize;
    process.peakWorkingSet = native.peakWorkingSetSize;
    process.privateBytes = native.pagefileUsage;
    process.pageFaults = native.pageFaultCount;
    process.readOperations = unsignedCount(native.readOperationCount);
    process.writeOperations = unsignedCount(native.writeOperationCount);
    process.otherOperations = unsignedCount(native.otherOperationCount);
    process.readBytes = unsignedCount(native.readTransferCount);
    process.writtenBytes = unsignedCount(native.writeTransferCount);
    process.otherBytes = unsignedCount(native.otherTransferCount);
    // A record without a name is valid: its address is not looked at and the name stays empty.
    if (native.imageName.length > 0) {
      // The name lies in the buffer, after the records; anything else is not read.
      const std::uintptr_t name = native.imageName.buffer;
      const std::size_t bytes = native.imageName.length;
      // The order matters: each comparison makes the next subtraction unable to wrap. With the
      // buffer at 0x1000 and a size of 0x400, a 10-byte name at 0x13F8 has only 8 bytes left and
      // is refused.
      if (name < bufferAddress || name - bufferAddress > size ||
          bytes > size - (name - bufferAddress) || bytes % sizeof(wchar_t) != 0) {
        // Leaves the whole loop, so the record in progress is dropped as well.
        break;
      }
      process.imageName.resize(bytes / sizeof(wchar_t));
      std::memcpy(process.imageName.data(), data + (name - bufferAddress), bytes);
    }
    process.threads.reserve(native.numberOfThreads);
    for (ULONG i = 0; i < native.numberOfThreads; ++i) {
      NativeThreadRecord thread;
      std::memcpy(&thread, data + threadsStart + i * sizeof thread, sizeof thread);
      process.threads.push_back(threadOf(thread));
    }
    processes.push_back(std::move(process));
    // A chain that does not move past its record (or leaves the buffer) ends here.
    if (native.nextEntryOffset == 0 || native.nextEntryOffset < sizeof native ||
        native.nextEntryOffset > size - offset) {
      break;
    }
    // The offset is relative to the current record, not to the start of the buffer.
    offset += native.nextEntryOffset;
  }
  if (processes.empty()) return std::nullopt;
  return processes;
}

std::optional<std::vector<SystemProcessRecord>> querySystemProcessTable() {
  // Enough for a few hundred processes; the system says how much more it needs.
  std::vector<unsigned char> buffer(512 * 1024);
  NTSTATUS status = kStatusInfoLengthMismatch;
  ULONG filled = 0;
  // The table can outgrow the buffer again between calls, so the retry is bounded. If the last
  // attempt still reports a mismatch, that status is negative and the result is nullopt.
  for (int attempt = 0; attempt < 5 && status == kStatusInfoLengthMismatch; ++attempt) {
    filled = 0;
    status = NtQuerySystemInformation(SystemProcessInformation, buffer.data(),
                                      static_cast<ULONG>(buffer.size()), &filled);
    // Processes can start between two calls: room to spare.
    if (status == kStatusInfoLengthMismatch) {
      // Doubling guarantees growth even when the system reports no length. From 524288 bytes, a
      // reported 600000 gives 1048576 (the doubling wins), a reported 1000000 gives 1250000.
      buffer.resize(std::max<std::size_t>(filled + filled / 4, buffer.size() * 2));
    }
  }
  if (status < 0) return std::nullopt;
  // Some systems leave the filled length 0; the chain's own offsets end it then.
  const std::size_t size = filled > 0 && filled <= buffer.size() ? filled : buffer.size();
  return parseSystemProcessTable(buffer.data(), size,
                                 reinterpret_cast<std::uintptr_t>(buffer.data()));
}

// `out` must have room for one process record plus one thread record per entry of
// `process.threads`, but needs no alignment. The name's text is not written: the caller places it
// at `nameAddress`, inside the range later given to the parser. `nextEntryOffset` 0 marks the last
// record.
void writeSystemProcessRecord(const SystemProcessRecord& process, std::uint32_t nextEntryOffset,
                              std::uintptr_t nameAddress, std::uint16_t nameBytes,
                              unsigned char* out) {
  NativeProcessRecord native{};
  native.nextEntryOffset = nextEntryOffset;
  // The count comes from `threadCount`, while the loop below writes `threads`; the two must agree
  // for the record to read back as it was.
  native.numberOfThreads = process.threadCount;
  native.createTime = static_cast<LONGLONG>(process.creationTime);
  native.userTime = static_cast<LONGLONG>(process.userTime);
  native.kernelTime = static_cast<LONGLONG>(process.kernelTime);
  native.imageName.length = nameBytes;
  native.imageName.maximumLength = nameBytes;
  native.imageName.buffer = nameAddress;
  native.basePriority = process.basePriority;
  native.uniqueProcessId = process.processId;
  native.inheritedFromUniqueProcessId = process.parentProcessId;
  native.handleCount = process.handleCount;
  native.sessionId = process.sessionId;
  native.virtualSize = static_cast<SIZE_T>(process.virtualSize);
  native.peakVirtualSize = static_cast<SIZE_T>(process.peakVirtualSize);
  native.workingSetSize = static_cast<SIZE_T>(process.workingSet);
  native.peakWorkingSetSize = static_cast<SIZE_T>(process.peakWorkingSet);
  native.pagefileUsage = static_cast<SIZE_T>(process.privateBytes);
  native.pageFaultCount = process.pageFaults;
  native.readOperationCount = static_cast<LONGLONG>(process.readOperations);
  native.writeOperationCount = static_cast<LONGLONG>(process.writeOperations);
  native.otherOperationCount = static_cast<LONGLONG>(process.otherOperations);
  native.readTransferCount = static_cast<LONGLONG>(process.readBytes);
  native.writeTransferCount = static_cast<LONGLONG>(process.writtenBytes);
  native.otherTransferCount = static_cast<LONGLONG>(process.otherBytes);
  std::memcpy(out, &native, sizeof native);
  for (std::size_t i = 0; i < process.threads.size(); ++i) {
    const SystemThreadRecord& thread = process.threads[i];
    NativeThreadRecord record{};
    record.kernelTime = static_cast<LONGLONG>(thread.kernelTime);
    record.userTime = static_cast<LONGLONG>(thread.userTime);
    record.createTime = static_cast<LONGLONG>(thread.createTime);
    record.startAddress = static_cast<ULONG_PTR>(thread.startAddress);
    record.uniqueProcess = process.processId;
    record.uniqueThread = thread.threadId;
    record.priority = thread.priority;
    record.basePriority = thread.basePriority;
    record.contextSwitches = thread.contextSwitches;
    record.threadState = thread.state;
    record.waitReason = thread.waitReason;
    std::memcpy(out + sizeof native + i * sizeof record, &record, sizeof record);
  }
}

// Gives 0 when the number matches no class. The flag matters because the ranges overlap: 4 is the
// real-time class in Wine's codes but idle among Windows' base priorities.
std::uint32_t priorityClassOfBase(std::int32_t basePriority, bool wineCodes) {
  if (wineCodes) {
    // Wine's server keeps the class as its own code (PROCESS_PRIOCLASS_*) and reports that.
    switch (basePriority) {
      case 1:
        return IDLE_PRIORITY_CLASS;
      case 2:
        return NORMAL_PRIORITY_CLASS;
      case 3:
        return HIGH_PRIORITY_CLASS;
      case 4:
        return REALTIME_PRIORITY_CLASS;
      case 5:
        return BELOW_NORMAL_PRIORITY_CLASS;
      case 6:
        return ABOVE_NORMAL_PRIORITY_CLASS;
      default:
        return 0;
    }
  }
  // Windows' base priorities by class; a value between two belongs to the nearer one below the
  // real-time range (16 and above).
  if (basePriority <= 0) return 0;
  // Each limit includes its value, so 5 counts as below normal, and 11 to 15 all as high.
  if (basePriority <= 4) return IDLE_PRIORITY_CLASS;
  if (basePriority <= 6) return BELOW_NORMAL_PRIORITY_CLASS;
  if (basePriority <= 8) return NORMAL_PRIORITY_CLASS;
  if (basePriority <= 10) return ABOVE_NORMAL_PRIORITY_CLASS;
  if (basePriority <= 15) return HIGH_PRIORITY_CLASS;
  if (basePriority <= 31) return REALTIME_PRIORITY_CLASS;
  return 0;
}

// Each value falls in the range that `priorityClassOfBase` maps back to the same class when
// `wineCodes` is false, for example high to 13 to high. An unknown class gives 0, which maps back
// to 0.
std::int32_t basePriorityOfClass(std::uint32_t priorityClass) {
  switch (priorityClass) {
    case IDLE_PRIORITY_CLASS:
      return 4;
    case BELOW_NORMAL_PRIORITY_CLASS:
      return 6;
    case NORMAL_PRIORITY_CLASS:
      return 8;
    case ABOVE_NORMAL_PRIORITY_CLASS:
      return 10;
    case HIGH_PRIORITY_CLASS:
      return 13;
    case REALTIME_PRIORITY_CLASS:
      return 24;
    default:
      return 0;
  }
}

// Wine's ntdll exports `wine_get_version` and Windows' does not. The answer cannot change while
// the process runs, so it is found once; initialising a local static is thread-safe.
bool runsUnderWine() {
  static const bool wine = [] {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

}  // namespace platform::windows
