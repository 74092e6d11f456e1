// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_source.h"
#include "platform/windows/system_process_table.h"
#include "platform/windows/windows_process_inspection.h"

namespace platform::windows {

/// Whether an executable at `imagePath` (a full Win32 path) is one of the system's own critical
/// programs: a file named like one of `kWindowsCriticalNames` that lies directly in
/// `systemFolder` (the system directory, "C:\Windows\System32"). Folders compare without case as
/// the file system does; a copy of such a program anywhere else, or in a folder below the system
/// folder, is an ordinary program. Any thread.
bool isCriticalImage(std::wstring_view imagePath, std::wstring_view systemFolder);

/// The command line of a process as its process parameters hold it, read through the process
/// environment block (`ReadProcessMemory`, which needs the rights to query and to read the
/// process's memory): the way of systems before Windows 8.1, which cannot be asked for it
/// directly. UTF-8; empty when it cannot be read. Any thread.
/// A 32-bit tool on 64-bit Windows (under WOW64) that reads the environment block of a native
/// 64-bit process would read its 64-bit layout as its own 32-bit one, and show whatever the wrong
/// offsets hold.
std::string commandLineFromEnvironmentBlock(std::uint32_t processId);

/// Whether the tool can read a process's environment block with its own structures: when both run
/// under WOW64 or neither does, and when only the process does (a 64-bit tool reads the 64-bit
/// block that a WOW64 process also has). Not when only the tool runs under WOW64.
bool environmentBlockReadable(bool toolUnderWow64, bool processUnderWow64);

/// The snapshot entry of one record of the system's process information: its id, parent, thread
/// count and image name; its times and working set (`times` and `workingSet` filled, except for
/// the idle process, id 0, which cannot be opened either); its state by its threads (`Stopped`
/// when every thread is suspended, `Running` when any runs or is ready, `Sleeping` when all wait,
/// `Unknown` without threads); and as `priorityBase` the base priority of the process's priority
/// class, read from the record's base priority as `priorityClassOfBase` reads it (`wineCodes`
/// under Wine), so that the class set last is the class shown. The idle process's empty name
/// is "[System Process]". Any thread.
ProcessEntry entryOfSystemRecord(const SystemProcessRecord& process, bool wineCodes);

/// The processes of a Windows system, through the system's process information, process handles
/// and, for modules, the Toolhelp module snapshot.
///
/// Snapshot: one call to the system's process information (`querySystemProcessTable`) gives every
/// process with its times, working set and threads at one instant, each made an entry by
/// `entryOfSystemRecord`, so that a pass opens no process for its figures (Wine answers
/// `GetProcessTimes` on another process with the caller's own times; the process information has
/// each process's). Windows lists its idle process ("[System Process]", id 0) and its kernel
/// ("System", id 4) itself.
///
/// Handles: `open` asks for the limited query right only, which a user has on most processes of
/// other users too. The handle keeps the process object, so it names the process it was opened
/// on for its whole life; once that process has ended its times carry the exit time and its
/// working set is 0.
///
/// Identity: `terminate`, `setPriorityClass`, `suspend` and `resume` open the process with the
/// right they need, then compare its creation time (`GetProcessTimes`) before they act through
/// that same handle, so that an id handed to a new process meanwhile is refused as `Replaced`.
/// A process that has ended but whose object some handle still keeps is `Gone`. Process 0
/// refuses them all with `AccessDenied`.
///
/// Ending: `TerminateProcess` with exit code 0 for both modes; Windows has no request to end
/// that a program must honour (a window's close message is a question to it, and console and
/// background programs have no window).
///
/// Suspending suspends every thread that the system's process information lists for the process, a
/// few passes over it, so that threads started meanwhile are caught; a thread already suspended is
/// left at the count it had, so a second suspend changes nothing. Resuming resumes every thread
/// once.
///
/// Status: the user is the token's user (`LookupAccountSidW`, the account name without its
/// domain), looked up once per account and `kUserNameLifetime`; `realUserId` stays empty, as a
/// Windows account is a security identifier, not a number. The I/O counters are
/// `GetProcessIoCounters`' transfer counts, which count every read and write the process made
/// (files, devices, pipes and the network), not the storage layer only.
///
/// Critical: process 0; process 4, the kernel's own, which has no image file; any other process
/// whose image `isCriticalImage` accepts against the system directory. A process that this user
/// may not even query is not critical to this tool (it cannot act on it anyway). Answers are kept
/// per identity until a snapshot no longer lists the process.
///
/// Service: a process of session 0, where Windows runs its services and nothing of a user's
/// desktop since Vista; process 0 and the kernel are not services.
///
/// Thread: all members may be called concurrently; two mutexes guard the kept critical answers
/// and user names, and nothing else changes after construction.
class WindowsProcessSource final : public ProcessSource {
 public:
  /// How long a looked-up account name is kept before it is looked up again: a lookup of a
  /// domain account can go to the domain's controller.
  static constexpr std::chrono::seconds kUserNameLifetime{60};

  WindowsProcessSource();
  ~WindowsProcessSource() override;
  WindowsProcessSource(const WindowsProcessSource&) = delete;
  WindowsProcessSource& operator=(const WindowsProcessSource&) = delete;

  std::optional<std::vector<ProcessEntry>> snapshot() override;
  std::string executablePath(std::uint32_t processId) override;
  std::unique_ptr<ProcessHandle> open(std::uint32_t processId) override;
  std::string commandLine(std::uint32_t processId) override;
  std::optional<std::vector<ModuleEntry>> modules(std::uint32_t processId) override;
  bool isService(std::uint32_t processId) override;
  ProcessActionResult terminate(const ProcessIdentity& process, TerminateMode mode) override;
  ProcessActionResult setPriorityClass(const ProcessIdentity& process,
                                       PriorityClass priority) override;
  ProcessStatus status(std::uint32_t processId, std::uint32_t fields) override;
  ProcessActionResult suspend(const ProcessIdentity& process) override;
  ProcessActionResult resume(const ProcessIdentity& process) override;
  bool isCritical(const ProcessIdentity& process) override;
  bool requestInspectionRights() override;
  std::vector<ProcessIdentity> ownLineage() override;
  std::optional<ProcessorSet> affinity(std::uint32_t processId) override;
  ProcessActionResult setAffinity(const ProcessIdentity& process,
                                  const ProcessorSet& processors) override;
  std::optional<IoPriority> ioPriority(std::uint32_t processId) override;
  ProcessActionResult setIoPriority(const ProcessIdentity& process, IoPriority priority) override;
  void releaseFreedMemory() override;
  ProcessInspection* inspection() override { return inspection_.get(); }

 private:
  struct CriticalAnswer {
    std::uint64_t creationTime = 0;
    bool critical = false;
  };
  struct UserName {
    std::string name;
    std::chrono::steady_clock::time_point lookedUp;
  };

  /// The account name of the user of a process's token (a handle with the limited query right);
  /// empty when it cannot be had.
  std::string tokenUserName(void* processHandle);
  /// `terminate`'s refusal for a Win32 error `code` of the process `processId`: for a refusal of
  /// access, with its owner as far as the system tells.
  ProcessActionResult refusal(unsigned long code, std::uint32_t processId);
  /// Suspends (`suspending`) or resumes every thread of the identified process.
  ProcessActionResult suspendOrResume(const ProcessIdentity& process, bool suspending);
  /// Whether the live process of that identity is critical; `std::nullopt` when none runs.
  std::optional<bool> computeCritical(const ProcessIdentity& process);

  std::wstring systemFolder_;
  bool wine_ = false;  // the process information's base priorities are Wine's class codes
  std::mutex criticalMutex_;
  std::map<std::uint32_t, CriticalAnswer> critical_;
  std::mutex userMutex_;
  std::map<std::wstring, UserName> userNames_;  // by the account's security identifier
  std::unique_ptr<ProcessInspection> inspection_ = makeProcessInspection();
};

}  // namespace platform::windows
