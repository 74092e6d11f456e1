// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fake/fake_process_inspection.h"
#include "platform/process_source.h"

namespace platform::fake {

/// One process of the scripted table.
struct FakeProcess {
  std::uint32_t processId = 0;
  std::uint32_t parentProcessId = 0;
  std::string exeFile;           ///< bare file name, as the snapshot lists it
  std::string executablePath;    ///< full path; "" when the process has no executable file
  std::string commandLine;       ///< as `commandLine()` returns it
  std::string commandLineTitle;  ///< as `commandLineTitle()` returns it
  std::string workingFolder;     ///< as `workingFolder()` returns it
  std::uint32_t threadCount = 1;
  std::int32_t priorityBase = 8;
  std::uint64_t creationTime = 0;  ///< file-time units since 1601
  std::uint64_t kernelTime = 0;    ///< 100 ns
  std::uint64_t userTime = 0;      ///< 100 ns
  std::uint64_t workingSet = 0;    ///< bytes
  std::vector<ModuleEntry> modules;
  bool service = false;  ///< what `isService` answers while the process is inspectable
  /// False: the process is listed but belongs to someone this user may not inspect; it cannot
  /// be opened, its path, command line and modules are empty, and acting on it is refused
  /// with `AccessDenied`.
  bool accessible = true;
  /// For a process that is not `accessible`: the owner's user name that the refusal names.
  std::string owner;
  /// Scripted answer of `isCritical` (with `CriticalRule::WindowsNames`, the eight names are
  /// critical as well).
  bool critical = false;
  /// When set, every `terminate`, `setPriorityClass`, `suspend` and `resume` is refused with this
  /// result (after the identity check), as the system refuses for reasons the table does not model.
  std::optional<ProcessActionResult> refusal;
  /// A `Gentle` terminate is delivered (`Done`) but the process stays, as a program that ignores
  /// the request does; an `Immediate` one still ends it.
  bool ignoresGentleEnd = false;
  /// Listed in the snapshot entry; `suspend` makes it `Stopped`, `resume` `Running`.
  ProcessState state = ProcessState::Sleeping;
  /// What `status` answers while the process is inspectable.
  std::optional<std::uint32_t> realUserId;
  std::string userName;
  std::optional<IoCounters> io;
  std::optional<int> niceValue;
  std::optional<std::uint64_t> residentBytes;
  /// What `affinity` and `ioPriority` answer while the process is inspectable; `setAffinity` and
  /// `setIoPriority` change them.
  std::optional<ProcessorSet> processors;
  std::optional<IoPriority> ioPriority;
  /// What `executableStamp` answers while the process is inspectable.
  std::optional<FileStamp> executableStamp;

  ProcessIdentity identity() const { return {processId, creationTime}; }
};

/// Something the source did to a process on request.
struct FakeAction {
  /// `SetAffinity` and `SetIoPriority` carry no value: the process's `processors` and
  /// `ioPriority` (`find`) hold what was set.
  enum class Kind { Terminate, SetPriority, Suspend, Resume, SetAffinity, SetIoPriority };
  Kind kind = Kind::Terminate;
  std::uint32_t processId = 0;
  std::uint64_t creationTime = 0;
  std::optional<PriorityClass> priority;  ///< set for `SetPriority` only
  std::optional<TerminateMode> mode;      ///< set for `Terminate` only

  bool operator==(const FakeAction&) const = default;
};

/// The calls of the `ProcessSource` contract, as the test hook sees them.
enum class FakeCall {
  Snapshot,
  ExecutablePath,
  Open,
  commandLine,
  Modules,
  IsService,
  Times,       ///< `ProcessHandle::times`
  WorkingSet,  ///< `ProcessHandle::workingSet`
  Terminate,
  SetPriorityClass,
  IsCritical,
  Status,
  Suspend,
  Resume,
  SetAffinity,
  SetIoPriority,
};

/// How the fake answers `isCritical`.
enum class CriticalRule {
  Scripted,      ///< by `FakeProcess::critical` alone, as a Linux backend by what a process is
  WindowsNames,  ///< also by the eight names of `kWindowsCriticalNames`, as a Windows backend
};

/// The base priority that a priority class gives a process's threads.
std::int32_t priorityBaseOf(PriorityClass priority);

/// A scripted process table behind the `ProcessSource` contract, for tests: deterministic and
/// blind to the machine it runs on.
///
/// Scripting: processes are listed in the order they were added. A process leaves with `exit`
/// or a successful `terminate` (a `Gentle` one only when it does not `ignoresGentleEnd`); `reuseId`
/// gives its id to a new process in its place. Every scripting call on an id that is not listed
/// throws `std::out_of_range`, and `add` of an id that is listed throws `std::invalid_argument`, so
/// that a mistaken script fails loudly.
///
/// Actions check the identity as the contract says: an id no longer listed answers `Gone`, an id
/// listed with another creation time `Replaced`.
///
/// Handles name the process they were opened on, not its id: once that process has left,
/// `times()` is `std::nullopt` and `workingSet()` 0, even if its id runs again.
///
/// Process 0 exists only when added; it then behaves as the system's idle task: listed, never
/// inspectable (as `accessible` false), whatever its fields say.
///
/// Thread: every member may be called from any thread; one mutex guards the table. Handles
/// share the table and may outlive the source.
class FakeProcessSource final : public ProcessSource {
 public:
  /// Run with a contract call and the process id it is about, outside the lock, so it may
  /// script the table (make a process exit just as it is looked up). For `Snapshot` it runs
  /// once per listed entry, after the snapshot was taken and before it is returned. For
  /// the other calls it runs before the call is answered.
  using Hook = std::function<void(FakeCall call, std::uint32_t processId)>;

  FakeProcessSource();
  ~FakeProcessSource() override;
  FakeProcessSource(const FakeProcessSource&) = delete;
  FakeProcessSource& operator=(const FakeProcessSource&) = delete;

  // Scripting.
  void add(FakeProcess process);
  void exit(std::uint32_t processId);
  /// The id returns as `process` (its `processId` is overwritten with `processId`): in the
  /// place of the process that still has it, or at the end when that one already left.
  void reuseId(std::uint32_t processId, FakeProcess process);
  void addCpuTime(std::uint32_t processId, std::uint64_t kernel, std::uint64_t user);
  void setWorkingSet(std::uint32_t processId, std::uint64_t bytes);
  void setPriorityBase(std::uint32_t processId, std::int32_t priorityBase);
  void setState(std::uint32_t processId, ProcessState state);
  void setIo(std::uint32_t processId, std::optional<IoCounters> io);
  /// On: the snapshot entries of processes that can be opened carry their times and working set,
  /// as a backend's whose snapshot reads them anyway. Off (the default): they carry neither.
  void setSweeps(bool sweeps);
  void setSnapshotFails(bool fails);
  void setInspectionRightsResult(bool result);
  void setCriticalRule(CriticalRule rule);
  /// What `ownLineage` answers, as given (empty until set): the identities the test chose to
  /// stand for the tool and its ancestors.
  void setOwnLineage(std::vector<ProcessIdentity> lineage);
  void setHook(Hook hook);

  // Inspection.
  std::optional<FakeProcess> find(std::uint32_t processId) const;
  /// Every `Done` action, in order.
  std::vector<FakeAction> actions() const;
  void clearActions();

  // ProcessSource.
  std::optional<std::vector<ProcessEntry>> snapshot() override;
  std::string executablePath(std::uint32_t processId) override;
  std::unique_ptr<ProcessHandle> open(std::uint32_t processId) override;
  std::string commandLine(std::uint32_t processId) override;
  std::string commandLineTitle(std::uint32_t processId) override;
  std::string workingFolder(std::uint32_t processId) override;
  std::vector<ProcessIdentity> ownLineage() override;
  /// Counts the calls (`memoryReleases`); frees nothing.
  void releaseFreedMemory() override;
  std::uint64_t memoryReleases() const;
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
  /// The process's scripted `executableStamp`.
  std::optional<FileStamp> executableStamp(std::uint32_t processId) override;
  /// Kept only, to be told by `fullReadInterval`: the fake's snapshot reads everything each time.
  void setFullReadInterval(std::chrono::milliseconds interval) override;
  /// The last interval set; empty while none was.
  std::optional<std::chrono::milliseconds> fullReadInterval() const;
  /// How many `status` calls asked for each field since the source was made (by `StatusField`
  /// bit), so that tests see which reads a pass made.
  std::uint64_t statusReads(StatusField field) const;
  ProcessInspection* inspection() override { return inspection_.get(); }
  /// The scripts of what `inspection()` answers.
  FakeProcessInspection& fakeInspection() { return *inspection_; }

 private:
  struct State;
  class Handle;

  std::shared_ptr<State> state_;
  std::unique_ptr<FakeProcessInspection> inspection_;
};

}  // namespace platform::fake
