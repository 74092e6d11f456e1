// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/linux_critical_processes.h"
#include "platform/linux/linux_proc_cache.h"
#include "platform/linux/linux_process_inspection.h"
#include "platform/process_source.h"

namespace platform::linuxos {

class UserNameCache;

/// The processes of a Linux system, read from a proc file system.
///
/// The root is "/proc" in the product. Tests point it at a fabricated tree of the same shape
/// (numeric folders with `stat`, `statm`, `cmdline`, `maps` and an `exe` link, and a `stat` at
/// the root); reads then come from that tree. Operations that act on a live process
/// (`terminate`, `setPriorityClass`, `suspend`, `resume`) are carried out only when the root is a
/// real proc file system, since the ids of a fabricated tree name nothing, or worse, unrelated
/// processes; on any other root they answer `Failed`.
///
/// Presentation: process 0 is the kernel's idle task, "[System Process]", with one thread per
/// processor. The kernel threads are folded into one entry "System" with the id of kthreadd
/// (the kernel thread whose parent is 0); its handle's times are the sum over all of them.
/// Kernel threads and process 0 refuse `terminate`, `setPriorityClass`, `suspend` and `resume`
/// with `AccessDenied`.
///
/// Ending: `Gentle` sends SIGTERM, `Immediate` SIGKILL, both through a pidfd opened before the
/// start is compared, so that the signal reaches the identified process or none; a zombie counts
/// as `Gone`. A refusal for lack of permission (`AccessDenied`) names the owner (the effective
/// user of the process) and tells whether the process is this user's own.
///
/// Suspending and resuming send SIGSTOP and SIGCONT the same way. The state of a snapshot entry
/// is the state letter of the stat line it read anyway; `status` reads /proc/<pid>/status for
/// the real user and /proc/<pid>/io for the counters, each only when asked for it.
///
/// Critical: process 0, init (id 1) and the kernel threads (the folded "System" entry among
/// them); any other process as `LinuxCriticalProcesses` recognises it by its executable, over
/// the dpkg database at `dpkgRoot`.
///
/// Cost: a snapshot is one sweep that reads only what can have changed. It reads each listed
/// process's schedstat (its main thread's run time); a process with a single thread whose run
/// time has not moved has not changed its times, threads or state, and keeps the stat line and
/// the memory of its last reading. The others, every process at least once per full-read
/// interval (`setFullReadInterval`, 5 s unless set), a process that the source itself has just
/// changed (priority, suspension), and a process whose parent is gone are read in full: the stat
/// line, and statm for the exact resident set (the stat line's count is an approximation on
/// kernels that count per processor). Where schedstat is missing every process is read in full
/// each snapshot. The files stay open within a budget of descriptors (see `ProcFileCache`), and
/// the times and the working set are handed over in the entries, so that a refresh pass opens no
/// process. The processor time is schedstat's nanoseconds for a process with a single thread,
/// else the stat line's ticks. It reads the exe link of a process once, again only after an
/// exec; for a second after a snapshot (`kExecutableLifetime`), `executablePath` answers the link
/// it read. A handle reads the stat line (and statm for the working set) anew for each query,
/// through the kept files where there are some. A snapshot drops what it kept of processes that
/// are gone; a process whose id was reused is another process to it (id and start differ).
///
/// Thread: all members may be called concurrently; snapshots run one at a time. Besides the
/// cache, which guards itself, the only state that changes after construction is the boot time,
/// read once and kept, so that the creation times that identify processes stay the same for the
/// life of the source even if the clock is set.
class LinuxProcessSource final : public ProcessSource {
 public:
  explicit LinuxProcessSource(std::string procRoot = "/proc",
                              std::string dpkgRoot = "/var/lib/dpkg");
  /// The same over a package database the backend shares with its file information.
  LinuxProcessSource(std::string procRoot, std::shared_ptr<CurrentPackageDatabase> packages);
  ~LinuxProcessSource() override;
  LinuxProcessSource(const LinuxProcessSource&) = delete;
  LinuxProcessSource& operator=(const LinuxProcessSource&) = delete;

  std::optional<std::vector<ProcessEntry>> snapshot() override;
  std::string executablePath(std::uint32_t processId) override;
  std::unique_ptr<ProcessHandle> open(std::uint32_t processId) override;
  std::string commandLine(std::uint32_t processId) override;
  std::string commandLineTitle(std::uint32_t processId) override;
  std::string workingFolder(std::uint32_t processId) override;
  std::vector<ProcessIdentity> ownLineage() override;
  /// Widens the cache's reserve of descriptors (`ProcFileCache::leaveFiles`).
  void leaveFiles(std::size_t count) override;
  void releaseFreedMemory() override;
  std::optional<std::vector<ModuleEntry>> modules(std::uint32_t processId) override;
  bool isService(std::uint32_t processId) override;
  ProcessActionResult terminate(const ProcessIdentity& process, TerminateMode mode) override;
  ProcessActionResult setPriorityClass(const ProcessIdentity& process,
                                       PriorityClass priority) override;
  bool isCritical(const ProcessIdentity& process) override;
  bool requestInspectionRights() override;
  ProcessStatus status(std::uint32_t processId, std::uint32_t fields) override;
  ProcessActionResult suspend(const ProcessIdentity& process) override;
  ProcessActionResult resume(const ProcessIdentity& process) override;
  std::optional<ProcessorSet> affinity(std::uint32_t processId) override;
  ProcessActionResult setAffinity(const ProcessIdentity& process,
                                  const ProcessorSet& processors) override;
  std::optional<IoPriority> ioPriority(std::uint32_t processId) override;
  ProcessActionResult setIoPriority(const ProcessIdentity& process, IoPriority priority) override;
  void setFullReadInterval(std::chrono::milliseconds interval) override;
  std::optional<FileStamp> executableStamp(std::uint32_t processId) override;
  ProcessInspection* inspection() override { return &inspection_; }

 private:
  struct LiveProcess;

  std::string processFolder(std::uint32_t processId) const;
  std::unique_ptr<ProcessHandle> makeHandle(std::shared_ptr<CachedProcess> cached,
                                            FileDescriptor processDirFd, const PidStat& stat);
  /// Seconds since the Unix epoch; `std::nullopt` while the root's stat cannot be read.
  std::optional<std::uint64_t> bootSeconds();
  /// Opens the process that `process` names. `Done` when it runs with that creation time and
  /// may be acted on; otherwise why not.
  ProcessActionResult identify(const ProcessIdentity& process, LiveProcess& found);
  /// Calls `apply` (0 or the errno of its refusal) for every thread of the identified process
  /// `found`, threads that start meanwhile included; a thread that ends first is passed over.
  ProcessActionResult applyToThreads(const LiveProcess& found,
                                     const std::function<int(pid_t)>& apply);
  /// The result of a refusal with `error` by the kernel of the process `found`: for a refusal
  /// of permission, with its owner.
  static ProcessActionResult refusal(int error, const LiveProcess& found);
  /// End, Suspend and Resume: `signal` through a pidfd of the identified process (Gone for a
  /// zombie).
  ProcessActionResult signalIdentified(const ProcessIdentity& process, int signal);

  std::string root_;
  bool realProcFs_ = false;
  std::uint64_t ticksPerSecond_ = 100;
  std::uint64_t pageSize_ = 4096;
  std::atomic<std::uint64_t> bootSeconds_{0};
  std::unique_ptr<ProcFileCache> cache_;
  LinuxCriticalProcesses critical_;
  std::unique_ptr<UserNameCache> userNames_;
  LinuxProcessInspection inspection_;
};

}  // namespace platform::linuxos
