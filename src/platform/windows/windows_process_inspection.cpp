// SPDX-License-Identifier: MIT
#include "platform/windows/windows_process_inspection.h"

// The socket headers before <windows.h>: the address families and the IPv6 rows of the tables.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <iphlpapi.h>
#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows/wide_text.h"
#include "platform/windows/windows_process_source.h"

namespace platform::windows {
namespace {

// Owns one kernel handle and closes it once. Move-only, since a copy would close the same handle
// twice.
class Handle {
 public:
  // OpenProcess reports failure with null and CreateToolhelp32Snapshot with INVALID_HANDLE_VALUE.
  // Both are stored as null, so valid() is the one test for either.
  explicit Handle(HANDLE handle = nullptr)
      : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~Handle() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    // Moving a handle onto itself must not close it; otherwise the old handle is closed before the
    // new one is taken over.
    if (this != &other) {
      if (handle_ != nullptr) CloseHandle(handle_);
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr; }

 private:
  HANDLE handle_;
};

// Meant for errors of calls that were given a process id: OpenProcess answers
// ERROR_INVALID_PARAMETER when no process has that id, hence `Gone`.
InspectionStatus statusOfError(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
      return InspectionStatus::AccessDenied;
    case ERROR_INVALID_PARAMETER:
      return InspectionStatus::Gone;
    default:
      return InspectionStatus::NotAvailable;
  }
}

// Whether a process with that id runs and may be queried; `Done` when it may.
InspectionStatus processStatus(std::uint32_t processId) {
  // Id 0 is the system's idle process, which cannot be opened. OpenProcess would answer with the
  // same error as for a missing process, so without this line it would be reported as `Gone`.
  if (processId == 0) return InspectionStatus::NotAvailable;
  const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process.valid()) return statusOfError(GetLastError());
  DWORD exitCode = 0;
  // A process that has ended keeps its id for as long as somebody holds a handle to it, so a
  // successful open does not yet prove that it runs.
  if (GetExitCodeProcess(process.get(), &exitCode) && exitCode != STILL_ACTIVE) {
    return InspectionStatus::Gone;
  }
  return InspectionStatus::Done;
}

// The base priority of the threads of a process's priority class (8 for normal).
int priorityClassBase(std::uint32_t processId) {
  const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  // When the process cannot be opened or the class cannot be read, the value is 0 and falls to the
  // default, the base of the normal class.
  switch (process.valid() ? GetPriorityClass(process.get()) : 0) {
    case IDLE_PRIORITY_CLASS:
      return 4;
    case BELOW_NORMAL_PRIORITY_CLASS:
      return 6;
    case ABOVE_NORMAL_PRIORITY_CLASS:
      return 10;
    case HIGH_PRIORITY_CLASS:
      return 13;
    case REALTIME_PRIORITY_CLASS:
      return 24;
    default:
      return 8;
  }
}

std::uint64_t fileTimeUnits(const FILETIME& time) {
  // Joins the two halves into one count of 100-nanosecond units. A high half of 1 and a low half
  // of 0 give 4294967296, about 429 seconds.
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

std::string threadDescription(HANDLE thread) {
  using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // Looked up at run time because older Windows versions lack the function; linking to it directly
  // would keep the program from starting there. The static is initialised once, on the first call,
  // and a null result means that threads have no names.
  static const auto getDescription =
      reinterpret_cast<GetThreadDescriptionFunction>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (getDescription == nullptr) return {};
  PWSTR description = nullptr;
  if (FAILED(getDescription(thread, &description)) || description == nullptr) return {};
  std::string name = toUtf8(description);
  // The system allocated the text and leaves it to the caller to free, so it is converted first.
  LocalFree(description);
  return name;
}

std::string ipv4Text(DWORD address) {
  unsigned char bytes[4];
  std::memcpy(bytes, &address, sizeof(bytes));
  char text[16];
  std::snprintf(text, sizeof(text), "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
  return text;
}

// The shortest usual form of an IPv6 address: lower-case groups, the longest run of zero
// groups (two at least) as "::".
std::string ipv6Text(const UCHAR* bytes) {
  unsigned groups[8];
  // Each group is two bytes, the high one first, whatever the byte order of the machine.
  for (int i = 0; i < 8; ++i) groups[i] = (bytes[2 * i] << 8) | bytes[2 * i + 1];
  int bestStart = -1, bestLength = 0;
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    // Only a strictly longer run replaces the best one, so the first of two equal runs is
    // shortened. A single zero group is written as "0".
    if (j - i > bestLength && j - i >= 2) {
      bestStart = i;
      bestLength = j - i;
    }
    i = j;
  }
  std::string text;
  // For 2001:db8:0:0:0:0:0:1 the best run starts at group 2 and has 5 groups. After "2001:db8" the
  // loop adds "::" and jumps to group 7, giving "2001:db8::1". The text already ends in ":" there,
  // so no further one is added. With no run, `bestStart` is -1 and never matches.
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      text += "::";
      i += bestLength - 1;
      continue;
    }
    if (!text.empty() && text.back() != ':') text += ':';
    char group[5];
    std::snprintf(group, sizeof(group), "%x", groups[i]);
    text += group;
  }
  return text;
}

std::uint16_t portOf(DWORD port) {
  // The port sits in network order in the low 16 bits; the upper half is dropped because it may
  // hold anything. On a little-endian machine port 80 reads as 0x5000, and swapping the bytes
  // gives 0x0050.
  const auto networkOrder = static_cast<std::uint16_t>(port & 0xffff);
  return static_cast<std::uint16_t>((networkOrder >> 8) | (networkOrder << 8));
}

// The names differ from the Windows constants in places, such as "CLOSE" and "SYN_RECV". An
// unlisted state gives an empty text.
std::string tcpStateName(DWORD state) {
  switch (state) {
    case MIB_TCP_STATE_CLOSED:
      return "CLOSE";
    case MIB_TCP_STATE_LISTEN:
      return "LISTEN";
    case MIB_TCP_STATE_SYN_SENT:
      return "SYN_SENT";
    case MIB_TCP_STATE_SYN_RCVD:
      return "SYN_RECV";
    case MIB_TCP_STATE_ESTAB:
      return "ESTABLISHED";
    case MIB_TCP_STATE_FIN_WAIT1:
      return "FIN_WAIT1";
    case MIB_TCP_STATE_FIN_WAIT2:
      return "FIN_WAIT2";
    case MIB_TCP_STATE_CLOSE_WAIT:
      return "CLOSE_WAIT";
    case MIB_TCP_STATE_CLOSING:
      return "CLOSING";
    case MIB_TCP_STATE_LAST_ACK:
      return "LAST_ACK";
    case MIB_TCP_STATE_TIME_WAIT:
      return "TIME_WAIT";
    default:
      return {};
  }
}

// One of the system's connection tables, grown until it fits.
template <typename Query>
std::vector<unsigned char> connectionTable(Query query) {
  std::vector<unsigned char> table(16384);
  for (int attempt = 0; attempt < 5; ++attempt) {
    // `size` goes in as the room there is and comes back as the room needed, so it is set anew for
    // every try.
    DWORD size = static_cast<DWORD>(table.size());
    const DWORD result = query(table.data(), &size);
    if (result == NO_ERROR) return table;
    if (result != ERROR_INSUFFICIENT_BUFFER) return {};
    // Connections may open before the next call, so some room is added to the size asked for.
    // After five tries, or on any other error, the empty vector means that the table could not be
    // had; a table without rows is still a non-empty vector.
    table.resize(size + 4096);
  }
  return {};
}

// Succeeds only when all of `size` was read; a part of a structure or pointer is of no use to the
// caller.
bool readRemote(HANDLE process, const void* address, void* into, SIZE_T size) {
  SIZE_T read = 0;
  return ReadProcessMemory(process, address, into, size, &read) && read == size;
}

class WindowsProcessInspection final : public ProcessInspection {
 public:
  Inspected<ThreadEntry> threads(std::uint32_t processId) override {
    const InspectionStatus status = processStatus(processId);
    if (status != InspectionStatus::Done) return {status, {}};
    // The thread snapshot covers the whole system whatever id is passed, so the loop below picks
    // out the rows of this process.
    const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot.valid()) return {InspectionStatus::NotAvailable, {}};
    const int classBase = priorityClassBase(processId);
    Inspected<ThreadEntry> result;
    THREADENTRY32 entry{};
    // Thread32First fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more;
         more = Thread32Next(snapshot.get(), &entry)) {
      if (entry.th32OwnerProcessID != processId) continue;
      ThreadEntry thread;
      thread.threadId = entry.th32ThreadID;
      thread.priorityBase = entry.tpBasePri;
      // A thread that cannot be opened is still listed, with its id and snapshot priority but
      // without times or name.
      const Handle handle(OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID));
      if (handle.valid() && thread.priorityBase <= 0) {
        // Wine's snapshot leaves the base priority 0: the process's class and the thread's own
        // level give it.
        const int relative = GetThreadPriority(handle.get());
        if (relative != THREAD_PRIORITY_ERROR_RETURN) {
          // With the normal class, base 8, a thread at level 2 gets 10; an idle one at -15 would
          // come to -7 and is raised to 1.
          thread.priorityBase = std::clamp(classBase + relative, 1, 31);
        }
      }
      if (handle.valid()) {
        FILETIME creation{}, exit{}, kernel{}, user{};
        if (GetThreadTimes(handle.get(), &creation, &exit, &kernel, &user)) {
          thread.kernelTime = fileTimeUnits(kernel);
          thread.userTime = fileTimeUnits(user);
        }
        thread.name = threadDescription(handle.get());
      }
      result.items.push_back(std::move(thread));
    }
    // A running process has at least one thread, so finding none means that it ended after the
    // status check.
    if (result.items.empty()) return {InspectionStatus::Gone, {}};
    return result;
  }

  // No open files are listed here: the answer is `Gone` for a process that has ended and
  // `NotAvailable` for any other.
  Inspected<OpenFileEntry> openFiles(std::uint32_t processId) override {
    const InspectionStatus status = processStatus(processId);
    if (status == InspectionStatus::Gone) return {status, {}};
    return {InspectionStatus::NotAvailable, {}};
  }

  Inspected<ConnectionEntry> connections(std::uint32_t processId) override {
    const InspectionStatus status = processStatus(processId);
    // `AccessDenied` is let through on purpose, because the tables below are read without opening
    // the process.
    if (status == InspectionStatus::Gone || status == InspectionStatus::NotAvailable) {
      return {status, {}};
    }
    // The tables are the system's and name every socket's owner, also another user's. A system
    // that fills in no owner at all (Wine 8 gives 0 for every row) cannot tell a process's own.
    Inspected<ConnectionEntry> result;
    bool ownersKnown = false;
    const auto tcp4 = connectionTable([](void* table, DWORD* size) {
      return GetExtendedTcpTable(table, size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0);
    });
    if (!tcp4.empty()) {
      const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(tcp4.data());
      for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID& row = table->table[i];
        // Noted before rows of other processes are skipped: the question is whether the system
        // names owners at all, not whether this process has sockets.
        ownersKnown = ownersKnown || row.dwOwningPid != 0;
        if (row.dwOwningPid != processId) continue;
        result.items.push_back({ConnectionProtocol::Tcp, ipv4Text(row.dwLocalAddr),
                                portOf(row.dwLocalPort), ipv4Text(row.dwRemoteAddr),
                                portOf(row.dwRemotePort), tcpStateName(row.dwState), std::nullopt,
                                0});
      }
    }
    const auto tcp6 = connectionTable([](void* table, DWORD* size) {
      return GetExtendedTcpTable(table, size, FALSE, AF_INET6, TCP_TABLE_OWNER_PID_ALL, 0);
    });
    if (!tcp6.empty()) {
      const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(tcp6.data());
      for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_TCP6ROW_OWNER_PID& row = table->table[i];
        ownersKnown = ownersKnown || row.dwOwningPid != 0;
        if (row.dwOwningPid != processId) continue;
        result.items.push_back({ConnectionProtocol::Tcp6, ipv6Text(row.ucLocalAddr),
                                portOf(row.dwLocalPort), ipv6Text(row.ucRemoteAddr),
                                portOf(row.dwRemotePort), tcpStateName(row.dwState), std::nullopt,
                                0});
      }
    }
    const auto udp4 = connectionTable([](void* table, DWORD* size) {
      return GetExtendedUdpTable(table, size, FALSE, AF_INET, UDP_TABLE_OWNER_PID, 0);
    });
    if (!udp4.empty()) {
      const auto* table = reinterpret_cast<const MIB_UDPTABLE_OWNER_PID*>(udp4.data());
      for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_UDPROW_OWNER_PID& row = table->table[i];
        ownersKnown = ownersKnown || row.dwOwningPid != 0;
        if (row.dwOwningPid != processId) continue;
        // UDP has no peer and no state in the system's table, so the remote side stays empty with
        // port 0 and the state is a fixed word.
        result.items.push_back({ConnectionProtocol::Udp,
                                ipv4Text(row.dwLocalAddr),
                                portOf(row.dwLocalPort),
                                {},
                                0,
                                "UNCONNECTED",
                                std::nullopt,
                                0});
      }
    }
    const auto udp6 = connectionTable([](void* table, DWORD* size) {
      return GetExtendedUdpTable(table, size, FALSE, AF_INET6, UDP_TABLE_OWNER_PID, 0);
    });
    if (!udp6.empty()) {
      const auto* table = reinterpret_cast<const MIB_UDP6TABLE_OWNER_PID*>(udp6.data());
      for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_UDP6ROW_OWNER_PID& row = table->table[i];
        ownersKnown = ownersKnown || row.dwOwningPid != 0;
        if (row.dwOwningPid != processId) continue;
        result.items.push_back({ConnectionProtocol::Udp6,
                                ipv6Text(row.ucLocalAddr),
                                portOf(row.dwLocalPort),
                                {},
                                0,
                                "UNCONNECTED",
                                std::nullopt,
                                0});
      }
    }
    // Either IPv4 table is enough to answer, and failed IPv6 tables only leave their rows out.
    // With owners known, an empty list truly means that the process has no sockets in the tables
    // that were read.
    if ((tcp4.empty() && udp4.empty()) || !ownersKnown) return {InspectionStatus::NotAvailable, {}};
    return result;
  }

  Inspected<EnvironmentVariable> environment(std::uint32_t processId) override {
    const InspectionStatus status = processStatus(processId);
    if (status != InspectionStatus::Done) return {status, {}};
    // Reading another process's memory takes more rights than the query in processStatus, so this
    // open can be denied although the status was `Done`.
    const Handle process(
        OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
    if (!process.valid()) return {statusOfError(GetLastError()), {}};
    BOOL toolUnderWow64 = FALSE;
    BOOL processUnderWow64 = FALSE;
    // The structures below are read with this build's own layout and pointer size, so it must
    // first be settled whether they suit the other process.
    if (!IsWow64Process(GetCurrentProcess(), &toolUnderWow64) ||
        !IsWow64Process(process.get(), &processUnderWow64) ||
        !environmentBlockReadable(toolUnderWow64 != FALSE, processUnderWow64 != FALSE)) {
      return {InspectionStatus::NotAvailable, {}};
    }
    PROCESS_BASIC_INFORMATION basic{};
    ULONG got = 0;
    // NtQueryInformationProcess returns a status code, negative for errors. The address it
    // supplies is valid in the other process only; so are all pointers found from there, and each
    // has to be followed with readRemote, never directly.
    if (NtQueryInformationProcess(process.get(), ProcessBasicInformation, &basic, sizeof basic,
                                  &got) < 0 ||
        basic.PebBaseAddress == nullptr) {
      return {InspectionStatus::NotAvailable, {}};
    }
    PEB peb{};
    if (!readRemote(process.get(), basic.PebBaseAddress, &peb, sizeof peb) ||
        peb.ProcessParameters == nullptr) {
      return {InspectionStatus::NotAvailable, {}};
    }
    // The environment pointer follows the command line in the process parameters: the first
    // member after the part that <winternl.h> declares.
    void* block = nullptr;
    const auto* where = reinterpret_cast<const unsigned char*>(peb.ProcessParameters) +
                        sizeof(RTL_USER_PROCESS_PARAMETERS);
    if (!readRemote(process.get(), where, &block, sizeof block) || block == nullptr) {
      return {InspectionStatus::NotAvailable, {}};
    }
    // The block is "NAME=value\0" entries ended by an empty one; read page by page up to it.
    std::wstring text;
    // 2048 characters a read; the limit kLargest is 524288 characters, that is 1 MiB. It stops the
    // loop when no end turns up.
    constexpr SIZE_T kChunk = 4096 / sizeof(wchar_t);
    constexpr std::size_t kLargest = (1u << 20) / sizeof(wchar_t);
    for (;;) {
      wchar_t chunk[kChunk];
      SIZE_T read = 0;
      // Continues after the characters read so far; the pointer counts in wchar_t, so no
      // conversion to bytes is needed.
      const auto* from = static_cast<const wchar_t*>(block) + text.size();
      if (!ReadProcessMemory(process.get(), from, chunk, sizeof chunk, &read) || read == 0) {
        // The block may end close before an unreadable page: take what a smaller read gives.
        if (!ReadProcessMemory(process.get(), from, chunk, 512, &read) || read == 0) break;
      }
      text.append(chunk, read / sizeof(wchar_t));
      // Two zeros in a row are the end of the last entry and the empty one after it. The whole
      // text is searched each time, so a pair split between two reads is found too.
      if (text.find(std::wstring(2, L'\0')) != std::wstring::npos || text.size() > kLargest) break;
    }
    Inspected<EnvironmentVariable> result;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find(L'\0', start);
      // The empty entry ends the list. A last entry without its zero was cut off by the reading
      // and is dropped, so no half value is passed on.
      if (end == start || end == std::wstring::npos) break;
      const std::wstring entry = text.substr(start, end - start);
      // Windows keeps per-drive folders as "=C:=C:\..." entries; their name starts with "=".
      const std::size_t equals = entry.find(L'=', 1);
      if (equals == std::wstring::npos) {
        result.items.push_back({toUtf8(entry), {}});
      } else {
        result.items.push_back({toUtf8(entry.substr(0, equals)), toUtf8(entry.substr(equals + 1))});
      }
      start = end + 1;
    }
    return result;
  }

  MemoryDetails memory(std::uint32_t processId, std::size_t) override {
    MemoryDetails details;
    details.status = processStatus(processId);
    if (details.status != InspectionStatus::Done) return details;
    // The process may have ended since the status check, so this open is tested again together
    // with the query.
    const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    PROCESS_MEMORY_COUNTERS_EX counters{};
    // The size tells the system that the extended structure was passed, the one that has
    // `PrivateUsage`; the cast is only there because the function is declared for the shorter one.
    counters.cb = sizeof counters;
    if (!process.valid() ||
        !GetProcessMemoryInfo(process.get(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof counters)) {
      details.status = statusOfError(GetLastError());
      return details;
    }
    details.rollup.resident = counters.WorkingSetSize;
    // A running process always has private pages committed (its stacks and heaps): a system that
    // says 0 (Wine 8) does not know the figure.
    if (counters.PrivateUsage != 0) details.rollup.privateBytes = counters.PrivateUsage;
    return details;
  }

  // Goes through memory(), so a failed query and an unknown figure are treated the same way in
  // both.
  std::optional<std::uint64_t> privateMemory(std::uint32_t processId) override {
    const MemoryDetails details = memory(processId, 0);
    if (details.status != InspectionStatus::Done) return std::nullopt;
    return details.rollup.privateBytes;
  }

  Inspected<HeldFile> heldFiles(std::uint32_t processId) override {
    // The module snapshot takes id 0 to mean the calling process, so this program's own modules
    // would be listed.
    if (processId == 0) return {InspectionStatus::NotAvailable, {}};
    Handle snapshot;
    // The module snapshot fails with a bad length while the process loads or unloads a module.
    for (int attempt = 0; attempt < 4 && !snapshot.valid(); ++attempt) {
      // TH32CS_SNAPMODULE32 adds the 32-bit modules when a 64-bit build looks at a 32-bit process.
      snapshot =
          Handle(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, processId));
      // Only a bad length is worth another try; any other error ends the search at once. After
      // four bad lengths the answer is `NotAvailable`.
      if (!snapshot.valid() && GetLastError() != ERROR_BAD_LENGTH)
        return {statusOfError(GetLastError()), {}};
    }
    if (!snapshot.valid()) return {InspectionStatus::NotAvailable, {}};
    Inspected<HeldFile> result;
    MODULEENTRY32W module{};
    // As with threads, the size has to be set before the first call.
    module.dwSize = sizeof module;
    for (BOOL more = Module32FirstW(snapshot.get(), &module); more;
         more = Module32NextW(snapshot.get(), &module)) {
      // The list holds the program file and its loaded libraries; other files the process has open
      // do not appear.
      result.items.push_back({HeldFileKind::Module, toUtf8(module.szExePath)});
    }
    return result;
  }
};

}  // namespace

std::unique_ptr<ProcessInspection> makeProcessInspection() {
  return std::make_unique<WindowsProcessInspection>();
}

}  // namespace platform::windows
