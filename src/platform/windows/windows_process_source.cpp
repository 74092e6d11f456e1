// SPDX-License-Identifier: MIT
#include "platform/windows/windows_process_source.h"

#include <windows.h>
// After <windows.h>:
#include <psapi.h>
#include <sddl.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <climits>
#include <set>
#include <unordered_map>
#include <utility>

#include "platform/windows/system_process_table.h"
#include "platform/windows/wide_text.h"
#include "platform/windows_critical_names.h"

namespace platform::windows {
namespace {

// Threads can be started while a process is being suspended; a few passes over the thread
// snapshot catch all but a process that keeps starting threads without end.
constexpr int kSuspendPasses = 4;

// The kernel's own process has this id on every Windows this tool runs on.
constexpr DWORD kKernelProcessId = 4;

// Not in every SDK's winternl.h: the command line of a process as one UNICODE_STRING
// (Windows 8.1 and later).
constexpr int kProcessCommandLineInformation = 60;
constexpr NTSTATUS kStatusInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);
constexpr NTSTATUS kStatusBufferTooSmall = static_cast<NTSTATUS>(0xC0000023L);
constexpr NTSTATUS kStatusBufferOverflow = static_cast<NTSTATUS>(0x80000005L);

// The thread states and the wait reason of SYSTEM_THREAD_INFORMATION that tell a suspended
// thread from one that runs.
constexpr ULONG kThreadReady = 1;
constexpr ULONG kThreadRunning = 2;
constexpr ULONG kThreadStandby = 3;
constexpr ULONG kThreadWaiting = 5;
constexpr ULONG kThreadDeferredReady = 7;
constexpr ULONG kWaitSuspended = 5;
constexpr ULONG kWaitWrSuspended = 12;

// A kernel handle closed when it goes; `INVALID_HANDLE_VALUE` (what the Toolhelp calls fail
// with) counts as none, as does null (what OpenProcess fails with).
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle)
      : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~UniqueHandle() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      if (handle_ != nullptr) CloseHandle(handle_);
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr; }

 private:
  HANDLE handle_ = nullptr;
};

std::uint64_t fileTimeValue(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

UniqueHandle openProcess(DWORD access, std::uint32_t processId) {
  return UniqueHandle(OpenProcess(access, FALSE, processId));
}

// Whether an opened process has ended: the exit time of GetProcessTimes is undefined until
// then, so it cannot tell.
bool hasEnded(HANDLE process) {
  const DWORD wait = WaitForSingleObject(process, 0);
  if (wait == WAIT_OBJECT_0) return true;
  if (wait == WAIT_TIMEOUT) return false;
  // A handle without the right to wait: the exit code, which only a process that ends with
  // STILL_ACTIVE's value itself can mistake.
  DWORD code = 0;
  return GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
}

// The times of an opened process, the exit time 0 while it runs; `std::nullopt` when the system
// refuses them.
std::optional<ProcessTimes> processTimes(HANDLE process) {
  FILETIME creation{}, exit{}, kernel{}, user{};
  if (!GetProcessTimes(process, &creation, &exit, &kernel, &user)) return std::nullopt;
  return ProcessTimes{fileTimeValue(creation), hasEnded(process) ? fileTimeValue(exit) : 0,
                      fileTimeValue(kernel), fileTimeValue(user)};
}

// Opens a process for queries, with the right to wait for it where the system grants it.
UniqueHandle openForQueries(std::uint32_t processId) {
  UniqueHandle process = openProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, processId);
  if (!process.valid() && GetLastError() == ERROR_ACCESS_DENIED) {
    process = openProcess(PROCESS_QUERY_LIMITED_INFORMATION, processId);
  }
  return process;
}

// The full Win32 path of the image of an opened process; empty when the system does not say.
std::wstring imagePath(HANDLE process) {
  std::wstring path(MAX_PATH, L'\0');
  // Long paths run to 32,767 characters; a buffer that small is the only reason to grow.
  while (true) {
    DWORD size = static_cast<DWORD>(path.size());
    if (QueryFullProcessImageNameW(process, 0, path.data(), &size)) {
      path.resize(size);
      return path;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

ProcessActionResult resultOfError(DWORD code) {
  ProcessActionResult result;
  switch (code) {
    // OpenProcess answers an id that no process has with an invalid parameter.
    case ERROR_INVALID_PARAMETER:
      result.status = ProcessActionResult::Gone;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      result.status = ProcessActionResult::AccessDenied;
      break;
    default:
      result.status = ProcessActionResult::Failed;
      break;
  }
  result.systemError = static_cast<int>(code);
  return result;
}

// Opens the process that `process` names with `access`. `Done` when it still runs with that
// creation time; otherwise why not (with the Win32 error of a refusal).
ProcessActionResult identify(const ProcessIdentity& process, DWORD access, UniqueHandle& out) {
  if (process.processId == 0) return resultOfError(ERROR_ACCESS_DENIED);
  out = openProcess(access | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, process.processId);
  if (!out.valid() && GetLastError() == ERROR_ACCESS_DENIED) {
    out = openProcess(access | PROCESS_QUERY_LIMITED_INFORMATION, process.processId);
  }
  if (!out.valid()) return resultOfError(GetLastError());
  const auto times = processTimes(out.get());
  if (!times) return resultOfError(GetLastError());
  if (times->creation != process.creationTime) return ProcessActionResult::Replaced;
  // Ended, its object kept by some handle: the id is not free yet, but nothing runs.
  if (hasEnded(out.get())) return ProcessActionResult::Gone;
  return ProcessActionResult::Done;
}

// The security identifier of the user of a token, as bytes; empty when it cannot be read.
std::vector<BYTE> tokenUser(HANDLE token) {
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<BYTE> buffer(size);
  if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
  return buffer;
}

std::vector<BYTE> processUser(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
  const UniqueHandle owned(token);
  return tokenUser(token);
}

PSID sidOf(std::vector<BYTE>& user) {
  return user.empty() ? nullptr : reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

std::wstring sidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return {};
  std::wstring result(text);
  LocalFree(text);
  return result;
}

std::string accountName(PSID sid) {
  DWORD nameSize = 0;
  DWORD domainSize = 0;
  SID_NAME_USE use{};
  LookupAccountSidW(nullptr, sid, nullptr, &nameSize, nullptr, &domainSize, &use);
  if (nameSize == 0) return {};
  std::wstring name(nameSize, L'\0');
  std::wstring domain(domainSize, L'\0');
  if (!LookupAccountSidW(nullptr, sid, name.data(), &nameSize, domain.data(), &domainSize, &use)) {
    return {};
  }
  name.resize(nameSize);
  return toUtf8(name);
}

DWORD windowsPriorityClass(PriorityClass priority) {
  switch (priority) {
    case PriorityClass::RealTime:
      return REALTIME_PRIORITY_CLASS;
    case PriorityClass::High:
      return HIGH_PRIORITY_CLASS;
    case PriorityClass::AboveNormal:
      return ABOVE_NORMAL_PRIORITY_CLASS;
    case PriorityClass::BelowNormal:
      return BELOW_NORMAL_PRIORITY_CLASS;
    case PriorityClass::Idle:
      return IDLE_PRIORITY_CLASS;
    case PriorityClass::Normal:
      break;
  }
  return NORMAL_PRIORITY_CLASS;
}

// The command line by the information class of Windows 8.1 and later; `std::nullopt` when the
// system does not know the class (then the process environment block is read instead).
std::optional<std::wstring> commandLineByQuery(HANDLE process) {
  std::vector<unsigned char> buffer(1024);
  for (int attempt = 0; attempt < 4; ++attempt) {
    ULONG needed = 0;
    const NTSTATUS status = NtQueryInformationProcess(
        process, static_cast<PROCESSINFOCLASS>(kProcessCommandLineInformation), buffer.data(),
        static_cast<ULONG>(buffer.size()), &needed);
    if (status >= 0) {
      const auto* text = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
      if (text->Buffer == nullptr) return std::wstring();
      return std::wstring(text->Buffer, text->Length / sizeof(wchar_t));
    }
    if (status != kStatusInfoLengthMismatch && status != kStatusBufferTooSmall &&
        status != kStatusBufferOverflow) {
      return std::nullopt;
    }
    buffer.resize(std::max<std::size_t>(needed, buffer.size() * 2));
  }
  return std::nullopt;
}

template <typename T>
bool readRemote(HANDLE process, const void* address, T& out) {
  SIZE_T got = 0;
  return ReadProcessMemory(process, address, &out, sizeof out, &got) && got == sizeof out;
}

// The threads of one process, from the system's process information.
std::vector<DWORD> threadsOf(DWORD processId) {
  std::vector<DWORD> threads;
  const auto table = querySystemProcessTable();
  if (!table) return threads;
  for (const SystemProcessRecord& process : *table) {
    if (process.processId != processId) continue;
    for (const SystemThreadRecord& thread : process.threads) threads.push_back(thread.threadId);
  }
  return threads;
}

// The state of a process by its threads: stopped when all are suspended, running when one runs
// or is ready to, else sleeping. A process without threads (ended, its object still kept) tells
// nothing.
ProcessState stateOf(const SystemProcessRecord& process) {
  if (process.threads.empty()) return ProcessState::Unknown;
  bool anyRuns = false;
  bool allSuspended = true;
  for (const SystemThreadRecord& thread : process.threads) {
    anyRuns = anyRuns || thread.state == kThreadReady || thread.state == kThreadRunning ||
              thread.state == kThreadStandby || thread.state == kThreadDeferredReady;
    allSuspended = allSuspended && thread.state == kThreadWaiting &&
                   (thread.waitReason == kWaitSuspended || thread.waitReason == kWaitWrSuspended);
  }
  return allSuspended ? ProcessState::Stopped
         : anyRuns    ? ProcessState::Running
                      : ProcessState::Sleeping;
}

}  // namespace

ProcessEntry entryOfSystemRecord(const SystemProcessRecord& process, bool wineCodes) {
  ProcessEntry entry;
  entry.processId = process.processId;
  entry.threadCount = process.threadCount;
  entry.parentProcessId = process.parentProcessId;
  // The class the process has, which is what the user set; the threads' own priorities move
  // around it.
  const std::int32_t classBase =
      basePriorityOfClass(priorityClassOfBase(process.basePriority, wineCodes));
  entry.priorityBase = classBase != 0 ? classBase : process.basePriority;
  // The idle process has no image; Toolhelp and the system's tools call it so.
  entry.exeFile = process.imageName.empty() && process.processId == 0
                      ? std::string("[System Process]")
                      : toUtf8(process.imageName);
  entry.state = stateOf(process);
  // The idle process is not a process that can be opened: its "times" are the processors' idle
  // time, which the load figures count already.
  if (process.processId != 0) {
    entry.times = ProcessTimes{process.creationTime, 0, process.kernelTime, process.userTime};
    entry.workingSet = process.workingSet;
  }
  return entry;
}

namespace {

class WindowsProcessHandle final : public ProcessHandle {
 public:
  explicit WindowsProcessHandle(UniqueHandle process) : process_(std::move(process)) {}

  std::optional<ProcessTimes> times() override { return processTimes(process_.get()); }

  std::uint64_t workingSet() override {
    // An ended process's memory is being freed; what the system still counts of it is no one's.
    if (hasEnded(process_.get())) return 0;
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(process_.get(), &counters, sizeof counters)) return 0;
    return counters.WorkingSetSize;
  }

 private:
  UniqueHandle process_;
};

}  // namespace

bool isCriticalImage(std::wstring_view imagePath, std::wstring_view systemFolder) {
  const std::size_t slash = imagePath.find_last_of(L"\\/");
  if (slash == std::wstring_view::npos || systemFolder.empty()) return false;
  std::wstring_view folder = imagePath.substr(0, slash);
  while (systemFolder.size() > 1 && (systemFolder.back() == L'\\' || systemFolder.back() == L'/')) {
    systemFolder.remove_suffix(1);
  }
  if (folder.size() != systemFolder.size() || folder.size() > INT_MAX) return false;
  // Ordinal without case: the file system's own comparison of names, not the user's locale's.
  if (CompareStringOrdinal(folder.data(), static_cast<int>(folder.size()), systemFolder.data(),
                           static_cast<int>(systemFolder.size()), TRUE) != CSTR_EQUAL) {
    return false;
  }
  return isWindowsCriticalName(toUtf8(imagePath.substr(slash + 1)));
}

bool environmentBlockReadable(bool toolUnderWow64, bool processUnderWow64) {
  return !toolUnderWow64 || processUnderWow64;
}

std::string commandLineFromEnvironmentBlock(std::uint32_t processId) {
  const UniqueHandle process = openProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, processId);
  if (!process.valid()) return {};
  BOOL toolUnderWow64 = FALSE;
  BOOL processUnderWow64 = FALSE;
  if (!IsWow64Process(GetCurrentProcess(), &toolUnderWow64) ||
      !IsWow64Process(process.get(), &processUnderWow64) ||
      !environmentBlockReadable(toolUnderWow64 != FALSE, processUnderWow64 != FALSE)) {
    return {};
  }
  PROCESS_BASIC_INFORMATION basic{};
  ULONG got = 0;
  if (NtQueryInformationProcess(process.get(), ProcessBasicInformation, &basic, sizeof basic,
                                &got) < 0 ||
      basic.PebBaseAddress == nullptr) {
    return {};
  }
  PEB peb{};
  RTL_USER_PROCESS_PARAMETERS parameters{};
  if (!readRemote(process.get(), basic.PebBaseAddress, peb) || peb.ProcessParameters == nullptr ||
      !readRemote(process.get(), peb.ProcessParameters, parameters)) {
    return {};
  }
  const UNICODE_STRING& line = parameters.CommandLine;
  if (line.Buffer == nullptr || line.Length == 0) return {};
  std::wstring text(line.Length / sizeof(wchar_t), L'\0');
  SIZE_T read = 0;
  if (!ReadProcessMemory(process.get(), line.Buffer, text.data(), line.Length, &read) ||
      read != line.Length) {
    return {};
  }
  return toUtf8(text);
}

WindowsProcessSource::WindowsProcessSource() {
  wchar_t folder[MAX_PATH + 1] = {};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH + 1);
  if (length > 0 && length <= MAX_PATH) systemFolder_.assign(folder, length);
  wine_ = runsUnderWine();
}

WindowsProcessSource::~WindowsProcessSource() = default;

std::optional<std::vector<ProcessEntry>> WindowsProcessSource::snapshot() {
  const auto table = querySystemProcessTable();
  if (!table) return std::nullopt;
  std::vector<ProcessEntry> entries;
  entries.reserve(table->size());
  for (const SystemProcessRecord& process : *table)
    entries.push_back(entryOfSystemRecord(process, wine_));
  {
    // What is kept of processes that are gone goes; an id can come back only as another process.
    std::set<std::uint32_t> listed;
    for (const ProcessEntry& entry : entries) listed.insert(entry.processId);
    const std::lock_guard lock(criticalMutex_);
    std::erase_if(critical_, [&](const auto& item) { return listed.count(item.first) == 0; });
  }
  return entries;
}

std::string WindowsProcessSource::executablePath(std::uint32_t processId) {
  if (processId == 0) return {};
  const UniqueHandle process = openProcess(PROCESS_QUERY_LIMITED_INFORMATION, processId);
  return process.valid() ? toUtf8(imagePath(process.get())) : std::string();
}

std::unique_ptr<ProcessHandle> WindowsProcessSource::open(std::uint32_t processId) {
  if (processId == 0) return nullptr;
  UniqueHandle process = openForQueries(processId);
  if (!process.valid()) return nullptr;
  return std::make_unique<WindowsProcessHandle>(std::move(process));
}

std::string WindowsProcessSource::commandLine(std::uint32_t processId) {
  if (processId == 0) return {};
  const UniqueHandle process = openProcess(PROCESS_QUERY_LIMITED_INFORMATION, processId);
  if (!process.valid()) return {};
  if (auto line = commandLineByQuery(process.get())) return toUtf8(*line);
  return commandLineFromEnvironmentBlock(processId);
}

std::optional<std::vector<ModuleEntry>> WindowsProcessSource::modules(std::uint32_t processId) {
  if (processId == 0) return std::nullopt;
  UniqueHandle snapshot;
  // The module snapshot fails with a bad length while the process is loading or unloading a
  // module; it succeeds when asked again.
  for (int attempt = 0; attempt < 4 && !snapshot.valid(); ++attempt) {
    snapshot =
        UniqueHandle(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, processId));
    if (!snapshot.valid() && GetLastError() != ERROR_BAD_LENGTH) return std::nullopt;
  }
  if (!snapshot.valid()) return std::nullopt;
  std::vector<ModuleEntry> modules;
  MODULEENTRY32W module{};
  module.dwSize = sizeof module;
  for (BOOL more = Module32FirstW(snapshot.get(), &module); more;
       more = Module32NextW(snapshot.get(), &module)) {
    ModuleEntry entry;
    entry.path = toUtf8(module.szExePath);
    entry.baseAddress = reinterpret_cast<std::uintptr_t>(module.modBaseAddr);
    entry.size = module.modBaseSize;
    modules.push_back(std::move(entry));
  }
  return modules;
}

bool WindowsProcessSource::isService(std::uint32_t processId) {
  if (processId == 0 || processId == kKernelProcessId) return false;
  DWORD session = 0;
  return ProcessIdToSessionId(processId, &session) && session == 0;
}

ProcessActionResult WindowsProcessSource::refusal(unsigned long code, std::uint32_t processId) {
  ProcessActionResult result = resultOfError(code);
  if (result != ProcessActionResult::AccessDenied) return result;
  const UniqueHandle process = openProcess(PROCESS_QUERY_LIMITED_INFORMATION, processId);
  if (!process.valid()) return result;
  std::vector<BYTE> owner = processUser(process.get());
  if (owner.empty()) return result;
  result.owner = tokenUserName(process.get());
  std::vector<BYTE> self = processUser(GetCurrentProcess());
  result.ownProcess = !self.empty() && EqualSid(sidOf(owner), sidOf(self));
  return result;
}

ProcessActionResult WindowsProcessSource::terminate(const ProcessIdentity& process,
                                                    TerminateMode mode) {
  (void)mode;  // Windows has no request to end that a program must honour.
  UniqueHandle handle;
  if (const auto result = identify(process, PROCESS_TERMINATE, handle);
      result != ProcessActionResult::Done) {
    return result == ProcessActionResult::AccessDenied
               ? refusal(static_cast<DWORD>(result.systemError), process.processId)
               : result;
  }
  if (!TerminateProcess(handle.get(), 0)) return refusal(GetLastError(), process.processId);
  return ProcessActionResult::Done;
}

ProcessActionResult WindowsProcessSource::setPriorityClass(const ProcessIdentity& process,
                                                           PriorityClass priority) {
  UniqueHandle handle;
  if (const auto result = identify(process, PROCESS_SET_INFORMATION, handle);
      result != ProcessActionResult::Done) {
    return result == ProcessActionResult::AccessDenied
               ? refusal(static_cast<DWORD>(result.systemError), process.processId)
               : result;
  }
  if (!SetPriorityClass(handle.get(), windowsPriorityClass(priority))) {
    return refusal(GetLastError(), process.processId);
  }
  return ProcessActionResult::Done;
}

ProcessActionResult WindowsProcessSource::suspendOrResume(const ProcessIdentity& process,
                                                          bool suspending) {
  UniqueHandle handle;
  if (const auto result = identify(process, 0, handle); result != ProcessActionResult::Done) {
    return result == ProcessActionResult::AccessDenied
               ? refusal(static_cast<DWORD>(result.systemError), process.processId)
               : result;
  }
  // The thread ids are those of the identified process: it holds its id while `handle` is open,
  // so none of them can be another process's thread.
  std::set<DWORD> done;
  // The threads this call suspended, resumed again should a later thread refuse: a process is
  // suspended whole or not at all.
  std::vector<UniqueHandle> suspended;
  const auto undo = [&](DWORD error) {
    for (const UniqueHandle& thread : suspended) ResumeThread(thread.get());
    return refusal(error, process.processId);
  };
  for (int pass = 0; pass < (suspending ? kSuspendPasses : 1); ++pass) {
    bool foundNew = false;
    for (const DWORD threadId : threadsOf(process.processId)) {
      if (!done.insert(threadId).second) continue;
      foundNew = true;
      UniqueHandle thread(OpenThread(THREAD_SUSPEND_RESUME, FALSE, threadId));
      if (!thread.valid()) {
        const DWORD error = GetLastError();
        if (error == ERROR_INVALID_PARAMETER) continue;  // ended since the snapshot
        return undo(error);
      }
      if (!suspending) {
        if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
          return refusal(GetLastError(), process.processId);
        }
        continue;
      }
      const DWORD before = SuspendThread(thread.get());
      if (before == static_cast<DWORD>(-1)) return undo(GetLastError());
      if (before > 0) {
        // Suspended already: left at the count it had, so that one resume lets it run again.
        ResumeThread(thread.get());
      } else {
        suspended.push_back(std::move(thread));
      }
    }
    if (!foundNew) break;
  }
  return hasEnded(handle.get()) ? ProcessActionResult::Gone : ProcessActionResult::Done;
}

ProcessActionResult WindowsProcessSource::suspend(const ProcessIdentity& process) {
  return suspendOrResume(process, true);
}

ProcessActionResult WindowsProcessSource::resume(const ProcessIdentity& process) {
  return suspendOrResume(process, false);
}

std::string WindowsProcessSource::tokenUserName(void* processHandle) {
  std::vector<BYTE> user = processUser(processHandle);
  if (user.empty()) return {};
  const PSID sid = sidOf(user);
  const std::wstring key = sidText(sid);
  const auto now = std::chrono::steady_clock::now();
  if (!key.empty()) {
    const std::lock_guard lock(userMutex_);
    if (const auto found = userNames_.find(key);
        found != userNames_.end() && now - found->second.lookedUp < kUserNameLifetime) {
      return found->second.name;
    }
  }
  // Outside the lock: a lookup can wait for a domain controller.
  std::string name = accountName(sid);
  if (!key.empty()) {
    const std::lock_guard lock(userMutex_);
    userNames_[key] = UserName{name, now};
  }
  return name;
}

ProcessStatus WindowsProcessSource::status(std::uint32_t processId, std::uint32_t fields) {
  ProcessStatus result;
  if (processId == 0) return result;
  const UniqueHandle process = openProcess(PROCESS_QUERY_LIMITED_INFORMATION, processId);
  if (!process.valid()) return result;
  if ((fields & kStatusUser) != 0) result.userName = tokenUserName(process.get());
  if ((fields & kStatusIo) != 0) {
    IO_COUNTERS counters{};
    if (GetProcessIoCounters(process.get(), &counters)) {
      result.io = IoCounters{counters.ReadTransferCount, counters.WriteTransferCount};
    }
  }
  return result;
}

std::optional<bool> WindowsProcessSource::computeCritical(const ProcessIdentity& process) {
  const UniqueHandle handle = openForQueries(process.processId);
  if (!handle.valid()) {
    if (GetLastError() != ERROR_ACCESS_DENIED) return std::nullopt;  // gone
    // It runs, but this user may not even query it, and so cannot act on it either: not worth
    // asking again every tick. The kernel may refuse even that on itself; nothing else has its id.
    return process.processId == kKernelProcessId;
  }
  const auto times = processTimes(handle.get());
  if (!times || times->creation != process.creationTime || times->exit != 0) return std::nullopt;
  const std::wstring path = imagePath(handle.get());
  if (process.processId == kKernelProcessId && path.find_first_of(L"\\/") == std::wstring::npos) {
    return true;  // the kernel: no image file
  }
  return isCriticalImage(path, systemFolder_);
}

bool WindowsProcessSource::isCritical(const ProcessIdentity& process) {
  if (process.processId == 0) return true;  // the idle process: the kernel's own
  {
    const std::lock_guard lock(criticalMutex_);
    if (const auto found = critical_.find(process.processId);
        found != critical_.end() && found->second.creationTime == process.creationTime) {
      return found->second.critical;
    }
  }
  // Only an answer about a live process of that identity is kept; anything else is asked again.
  const auto critical = computeCritical(process);
  if (!critical) return false;
  const std::lock_guard lock(criticalMutex_);
  critical_[process.processId] = CriticalAnswer{process.creationTime, *critical};
  return *critical;
}

// The widest right a Windows user may ask for is the debug privilege of the tool's own token,
// which administrators hold (disabled until enabled) and others lack.
bool WindowsProcessSource::requestInspectionRights() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    return false;
  }
  const UniqueHandle owned(token);
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueW(nullptr, SE_DEBUG_NAME, &privileges.Privileges[0].Luid)) return false;
  if (!AdjustTokenPrivileges(token, FALSE, &privileges, sizeof privileges, nullptr, nullptr)) {
    return false;
  }
  // Success with ERROR_NOT_ALL_ASSIGNED: the user does not hold the privilege at all.
  return GetLastError() == ERROR_SUCCESS;
}

void WindowsProcessSource::releaseFreedMemory() {
  // The low-fragmentation heap keeps freed blocks; compacting the process heap coalesces them
  // and decommits what it can.
  ::HeapCompact(::GetProcessHeap(), 0);
}

// Windows keeps no session leaders: the chain of parents is followed while each parent still
// runs and is older than its child (an id whose process ended may name a younger one since).
std::vector<ProcessIdentity> WindowsProcessSource::ownLineage() {
  std::vector<ProcessIdentity> lineage;
  std::unordered_map<DWORD, DWORD> parents;
  const auto table = querySystemProcessTable();
  if (!table) return lineage;
  for (const SystemProcessRecord& process : *table) {
    parents[process.processId] = process.parentProcessId;
  }
  DWORD id = GetCurrentProcessId();
  std::uint64_t childStart = UINT64_MAX;
  for (int depth = 0; depth < 256 && id > 4; ++depth) {
    const UniqueHandle process = openForQueries(id);
    const auto times = process.valid() ? processTimes(process.get()) : std::nullopt;
    if (!times || times->creation > childStart) break;
    lineage.push_back({id, times->creation});
    childStart = times->creation;
    const auto parent = parents.find(id);
    if (parent == parents.end()) break;
    id = parent->second;
  }
  return lineage;
}

namespace {

// The processors of the affinity mask: a process of one processor group sees at most 64.
std::size_t maskProcessors() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return std::clamp<std::size_t>(info.dwNumberOfProcessors, 1, 64);
}

// The I/O priority hints of NtQueryInformationProcess / NtSetInformationProcess
// (ProcessIoPriority): very low, low, normal, high.
constexpr ULONG kIoHintVeryLow = 0;
constexpr ULONG kIoHintLow = 1;
constexpr ULONG kIoHintNormal = 2;
constexpr ULONG kIoHintHigh = 3;

// The Win32 error of a refused native call, for `refusal`.
DWORD errorOfStatus(NTSTATUS status) {
  switch (static_cast<unsigned long>(status)) {
    case 0xC0000022UL:  // STATUS_ACCESS_DENIED
      return ERROR_ACCESS_DENIED;
    case 0xC0000061UL:  // STATUS_PRIVILEGE_NOT_HELD
      return ERROR_PRIVILEGE_NOT_HELD;
    case 0xC0000002UL:  // STATUS_NOT_IMPLEMENTED
    case 0xC00000BBUL:  // STATUS_NOT_SUPPORTED
      return ERROR_NOT_SUPPORTED;
    default:
      return ERROR_INVALID_FUNCTION;
  }
}

}  // namespace

std::optional<ProcessorSet> WindowsProcessSource::affinity(std::uint32_t processId) {
  if (processId == 0) return std::nullopt;
  const UniqueHandle handle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!handle.valid()) return std::nullopt;
  DWORD_PTR processMask = 0;
  DWORD_PTR systemMask = 0;
  if (!GetProcessAffinityMask(handle.get(), &processMask, &systemMask)) return std::nullopt;
  ProcessorSet set(maskProcessors(), false);
  for (std::size_t cpu = 0; cpu < set.size(); ++cpu) {
    set[cpu] = (processMask >> cpu & 1) != 0;
  }
  return set;
}

ProcessActionResult WindowsProcessSource::setAffinity(const ProcessIdentity& process,
                                                      const ProcessorSet& processors) {
  DWORD_PTR mask = 0;
  for (std::size_t cpu = 0; cpu < processors.size() && cpu < 64; ++cpu) {
    if (processors[cpu]) mask |= DWORD_PTR{1} << cpu;
  }
  if (mask == 0) {
    ProcessActionResult empty = ProcessActionResult::Failed;
    empty.systemError = ERROR_INVALID_PARAMETER;
    return empty;
  }
  UniqueHandle handle;
  if (const auto result =
          identify(process, PROCESS_SET_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION, handle);
      result != ProcessActionResult::Done) {
    return result == ProcessActionResult::AccessDenied
               ? refusal(static_cast<DWORD>(result.systemError), process.processId)
               : result;
  }
  if (!SetProcessAffinityMask(handle.get(), mask)) return refusal(GetLastError(), process.processId);
  return ProcessActionResult::Done;
}

std::optional<IoPriority> WindowsProcessSource::ioPriority(std::uint32_t processId) {
  if (processId == 0) return std::nullopt;
  const UniqueHandle handle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!handle.valid()) return std::nullopt;
  ULONG hint = 0;
  ULONG length = 0;
  if (NtQueryInformationProcess(handle.get(), static_cast<PROCESSINFOCLASS>(ProcessIoPriority),
                                &hint, sizeof hint, &length) < 0) {
    return std::nullopt;
  }
  switch (hint) {
    case kIoHintVeryLow:
      return IoPriority{IoClass::Idle, 7};
    case kIoHintLow:
      return IoPriority{IoClass::BestEffort, 7};
    case kIoHintHigh:
      return IoPriority{IoClass::RealTime, 0};
    default:
      return IoPriority{IoClass::BestEffort, 4};
  }
}

ProcessActionResult WindowsProcessSource::setIoPriority(const ProcessIdentity& process,
                                                        IoPriority priority) {
  ULONG hint = kIoHintNormal;
  if (priority.ioClass == IoClass::Idle) hint = kIoHintVeryLow;
  if (priority.ioClass == IoClass::BestEffort && priority.level >= 5) hint = kIoHintLow;
  if (priority.ioClass == IoClass::RealTime) hint = kIoHintHigh;
  UniqueHandle handle;
  if (const auto result = identify(process, PROCESS_SET_INFORMATION, handle);
      result != ProcessActionResult::Done) {
    return result == ProcessActionResult::AccessDenied
               ? refusal(static_cast<DWORD>(result.systemError), process.processId)
               : result;
  }
  const NTSTATUS status = NtSetInformationProcess(
      handle.get(), static_cast<PROCESSINFOCLASS>(ProcessIoPriority), &hint, sizeof hint);
  if (status < 0) return refusal(errorOfStatus(status), process.processId);
  return ProcessActionResult::Done;
}

}  // namespace platform::windows
