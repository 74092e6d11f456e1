// SPDX-License-Identifier: MIT
#include "platform/fake/fake_process_source.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/windows_critical_names.h"

namespace platform::fake {

// Keeps a scripted process table in memory and answers the queries and actions of a process source
// from it. State holds the table, the settings, the counters and the action log under one mutex,
// and open handles share it. Calls that report to the hook run it without the lock, then lock and
// look the process up, so they see what the hook changed; snapshot alone runs it afterwards.
// Actions pass State::check, change the entry and then log themselves, while the scripting setters
// write to the table directly.
std::int32_t priorityBaseOf(PriorityClass priority) {
  switch (priority) {
    case PriorityClass::RealTime:
      return 24;
    case PriorityClass::High:
      return 13;
    case PriorityClass::AboveNormal:
      return 10;
    case PriorityClass::Normal:
      return 8;
    case PriorityClass::BelowNormal:
      return 6;
    case PriorityClass::Idle:
      return 4;
  }
  // Reached only by a value outside the cases above, which then counts as Normal.
  return 8;
}

namespace {

// A listed process. The serial tells apart two processes that had the same id, even with the
// same creation time, so that a handle never reads the process that came after its own.
struct Listed {
  std::uint64_t serial = 0;
  FakeProcess process;
};

// Process id 0 is refused whatever its accessible flag says. A process that fails this test still
// gets its plain entry in a snapshot.
bool inspectable(const FakeProcess& process) {
  return process.accessible && process.processId != 0;
}

// Fills in what every snapshot carries; snapshot itself adds the times and the working set when
// sweeps is on.
ProcessEntry entryOf(const FakeProcess& p) {
  ProcessEntry entry;
  entry.processId = p.processId;
  entry.threadCount = p.threadCount;
  entry.parentProcessId = p.parentProcessId;
  entry.priorityBase = p.priorityBase;
  entry.exeFile = p.exeFile;
  entry.state = p.state;
  return entry;
}

// Builds the exception but leaves the throw to the caller, whose lock_guard then releases the
// mutex on the way out.
std::out_of_range notListed(std::uint32_t processId) {
  return std::out_of_range("no process " + std::to_string(processId) + " in the fake table");
}

}  // namespace

// Owned through a shared_ptr by the source and by each handle, so a handle that outlives its
// source still has a mutex to lock and a table to search.
struct FakeProcessSource::State {
  mutable std::mutex mutex;
  std::vector<Listed> processes;
  // Only grows, so no serial is given out twice. It starts at 1 because 0 is the default of a
  // Listed that has not been numbered.
  std::uint64_t nextSerial = 1;
  bool snapshotFails = false;
  bool sweeps = false;
  bool inspectionRightsResult = true;
  std::optional<std::chrono::milliseconds> fullReadInterval;
  CriticalRule criticalRule = CriticalRule::Scripted;
  std::vector<ProcessIdentity> ownLineage;
  std::vector<FakeAction> actions;
  Hook hook;
  std::uint64_t userReads = 0;
  std::uint64_t memoryReleases = 0;
  std::uint64_t ioReads = 0;

  // Runs the hook outside the lock, so that it may script the table.
  void runHook(FakeCall call, std::uint32_t processId) const {
    // Working on a copy also keeps the running function alive when the hook replaces itself
    // through setHook. With the lock held, a hook that calls add or exit would deadlock, as the
    // mutex is not recursive.
    Hook current;
    {
      std::lock_guard lock(mutex);
      current = hook;
    }
    if (current) current(call, processId);
  }

  // All below: with `mutex` held.
  std::vector<Listed>::iterator findListed(std::uint32_t processId) {
    // At most one entry can match, since add refuses an id that is already listed and reuseId
    // replaces the entry that has it.
    return std::find_if(processes.begin(), processes.end(),
                        [&](const Listed& l) { return l.process.processId == processId; });
  }
  // The pointer leads into the vector, so it must not be used after the lock is released or after
  // an entry is added or erased.
  const FakeProcess* findProcess(std::uint32_t processId) {
    auto it = findListed(processId);
    return it == processes.end() ? nullptr : &it->process;
  }
  // Serves the scripting setters: an id that is not listed throws std::out_of_range instead of
  // being ignored.
  FakeProcess& listed(std::uint32_t processId) {
    auto it = findListed(processId);
    if (it == processes.end()) throw notListed(processId);
    return it->process;
  }
  // Finds the very entry that was opened. Once it has left or reuseId has put a successor in its
  // place, no entry has the old serial and the result is null, even if id and creation time are
  // equal.
  const FakeProcess* findSerial(std::uint64_t serial) {
    auto it = std::find_if(processes.begin(), processes.end(),
                           [&](const Listed& l) { return l.serial == serial; });
    return it == processes.end() ? nullptr : &it->process;
  }
  // The live process that `identity` names, or the reason it cannot be acted on.
  ProcessActionResult check(const ProcessIdentity& identity, std::vector<Listed>::iterator& it) {
    // The order of the tests decides the answer. An identity with id 7 and creation time 100,
    // checked against a listed process 7 created at 200, gives Replaced even when that process is
    // inaccessible. On Gone, the iterator is the end of the table and must not be dereferenced.
    it = findListed(identity.processId);
    if (it == processes.end()) return ProcessActionResult::Gone;
    if (it->process.creationTime != identity.creationTime) return ProcessActionResult::Replaced;
    if (!inspectable(it->process)) {
      ProcessActionResult denied(ProcessActionResult::AccessDenied);
      denied.owner = it->process.owner;
      return denied;
    }
    // A scripted refusal comes last, so it shows only for a live, inspectable process. The actions
    // return early on a result other than Done, before they change or log anything.
    if (it->process.refusal) return *it->process.refusal;
    return ProcessActionResult::Done;
  }
};

// Searches the table by serial at each call instead of keeping a pointer, because the vector may
// move its entries. The process id is kept only to tell the hook which process the call is about.
class FakeProcessSource::Handle final : public ProcessHandle {
 public:
  Handle(std::shared_ptr<State> state, std::uint64_t serial, std::uint32_t processId)
      : state_(std::move(state)), serial_(serial), processId_(processId) {}

  std::optional<ProcessTimes> times() override {
    state_->runHook(FakeCall::Times, processId_);
    std::lock_guard lock(state_->mutex);
    const FakeProcess* p = state_->findSerial(serial_);
    if (p == nullptr) return std::nullopt;
    return ProcessTimes{p->creationTime, 0, p->kernelTime, p->userTime};
  }

  std::uint64_t workingSet() override {
    state_->runHook(FakeCall::WorkingSet, processId_);
    std::lock_guard lock(state_->mutex);
    const FakeProcess* p = state_->findSerial(serial_);
    // A process that has left reads as 0, just like one scripted with a working set of 0; times
    // tells the two apart by answering nullopt.
    return p == nullptr ? 0 : p->workingSet;
  }

 private:
  std::shared_ptr<State> state_;
  std::uint64_t serial_;
  std::uint32_t processId_;
};

// The inspection receives a source that is still being constructed. That works because its
// constructor only stores the reference and calls nothing on it.
FakeProcessSource::FakeProcessSource()
    : state_(std::make_shared<State>()),
      inspection_(std::make_unique<FakeProcessInspection>(*this)) {}

FakeProcessSource::~FakeProcessSource() = default;

void FakeProcessSource::add(FakeProcess process) {
  std::lock_guard lock(state_->mutex);
  // Keeps ids unique, which all lookups by id rely on. Use reuseId to put another process under a
  // listed id.
  if (state_->findProcess(process.processId) != nullptr) {
    throw std::invalid_argument("process " + std::to_string(process.processId) +
                                " is already in the fake table");
  }
  // Appended at the end, so snapshot lists processes in the order they were added.
  state_->processes.push_back({state_->nextSerial++, std::move(process)});
}

void FakeProcessSource::exit(std::uint32_t processId) {
  std::lock_guard lock(state_->mutex);
  auto it = state_->findListed(processId);
  if (it == state_->processes.end()) throw notListed(processId);
  // The serial leaves with the entry, so handles that are still open find nothing from now on.
  state_->processes.erase(it);
}

void FakeProcessSource::reuseId(std::uint32_t processId, FakeProcess process) {
  // The id argument overrides the one inside the passed process.
  process.processId = processId;
  std::lock_guard lock(state_->mutex);
  // The successor gets a serial of its own, so handles opened on its predecessor do not read it.
  Listed successor{state_->nextSerial++, std::move(process)};
  auto it = state_->findListed(processId);
  // A free id is no error here, unlike in exit: the process is appended. A listed one is
  // overwritten in place and keeps its position in the snapshot.
  if (it == state_->processes.end()) {
    state_->processes.push_back(std::move(successor));
  } else {
    *it = std::move(successor);
  }
}

void FakeProcessSource::addCpuTime(std::uint32_t processId, std::uint64_t kernel,
                                   std::uint64_t user) {
  std::lock_guard lock(state_->mutex);
  FakeProcess& p = state_->listed(processId);
  // Adds to the totals instead of setting them: a kernel time of 100 becomes 150 after a call with
  // 50.
  p.kernelTime += kernel;
  p.userTime += user;
}

void FakeProcessSource::setWorkingSet(std::uint32_t processId, std::uint64_t bytes) {
  std::lock_guard lock(state_->mutex);
  state_->listed(processId).workingSet = bytes;
}

// Takes the raw base and runs no check, no hook and no logging, unlike setPriorityClass.
void FakeProcessSource::setPriorityBase(std::uint32_t processId, std::int32_t priorityBase) {
  std::lock_guard lock(state_->mutex);
  state_->listed(processId).priorityBase = priorityBase;
}

void FakeProcessSource::setState(std::uint32_t processId, ProcessState state) {
  std::lock_guard lock(state_->mutex);
  state_->listed(processId).state = state;
}

void FakeProcessSource::setIo(std::uint32_t processId, std::optional<IoCounters> io) {
  std::lock_guard lock(state_->mutex);
  state_->listed(processId).io = io;
}

void FakeProcessSource::setSweeps(bool sweeps) {
  std::lock_guard lock(state_->mutex);
  state_->sweeps = sweeps;
}

void FakeProcessSource::setSnapshotFails(bool fails) {
  std::lock_guard lock(state_->mutex);
  state_->snapshotFails = fails;
}

void FakeProcessSource::setInspectionRightsResult(bool result) {
  std::lock_guard lock(state_->mutex);
  state_->inspectionRightsResult = result;
}

void FakeProcessSource::setCriticalRule(CriticalRule rule) {
  std::lock_guard lock(state_->mutex);
  state_->criticalRule = rule;
}

void FakeProcessSource::setOwnLineage(std::vector<ProcessIdentity> lineage) {
  std::lock_guard lock(state_->mutex);
  state_->ownLineage = std::move(lineage);
}

std::vector<ProcessIdentity> FakeProcessSource::ownLineage() {
  std::lock_guard lock(state_->mutex);
  return state_->ownLineage;
}

// Frees nothing; it only counts the calls for memoryReleases.
void FakeProcessSource::releaseFreedMemory() {
  std::lock_guard lock(state_->mutex);
  ++state_->memoryReleases;
}

std::uint64_t FakeProcessSource::memoryReleases() const {
  std::lock_guard lock(state_->mutex);
  return state_->memoryReleases;
}

void FakeProcessSource::setHook(Hook hook) {
  std::lock_guard lock(state_->mutex);
  state_->hook = std::move(hook);
}

// Hands out a copy that stays valid when the table changes. It does not test whether the process
// is inspectable, which lets FakeProcessInspection::look tell a gone process from a refused one.
std::optional<FakeProcess> FakeProcessSource::find(std::uint32_t processId) const {
  std::lock_guard lock(state_->mutex);
  const FakeProcess* p = state_->findProcess(processId);
  if (p == nullptr) return std::nullopt;
  return *p;
}

std::vector<FakeAction> FakeProcessSource::actions() const {
  std::lock_guard lock(state_->mutex);
  return state_->actions;
}

void FakeProcessSource::clearActions() {
  std::lock_guard lock(state_->mutex);
  state_->actions.clear();
}

std::optional<std::vector<ProcessEntry>> FakeProcessSource::snapshot() {
  // Declared outside the locked block because it is used after it: runHook takes the same mutex,
  // once for each entry, and would deadlock inside.
  std::vector<ProcessEntry> entries;
  {
    std::lock_guard lock(state_->mutex);
    // A failing snapshot returns before the hook is run for any process.
    if (state_->snapshotFails) return std::nullopt;
    entries.reserve(state_->processes.size());
    for (const Listed& l : state_->processes) {
      entries.push_back(entryOf(l.process));
      // As a backend that reads them with its snapshot: only of processes it could open.
      if (state_->sweeps && inspectable(l.process)) {
        entries.back().times =
            ProcessTimes{l.process.creationTime, 0, l.process.kernelTime, l.process.userTime};
        entries.back().workingSet = l.process.workingSet;
      }
    }
  }
  // The entries are copied first: what the hook changes shows in later calls, not here.
  for (const ProcessEntry& entry : entries) state_->runHook(FakeCall::Snapshot, entry.processId);
  return entries;
}

std::string FakeProcessSource::executablePath(std::uint32_t processId) {
  state_->runHook(FakeCall::ExecutablePath, processId);
  std::lock_guard lock(state_->mutex);
  const FakeProcess* p = state_->findProcess(processId);
  // A process that is gone and one that may not be inspected give the same empty text.
  return p != nullptr && inspectable(*p) ? p->executablePath : std::string();
}

std::unique_ptr<ProcessHandle> FakeProcessSource::open(std::uint32_t processId) {
  state_->runHook(FakeCall::Open, processId);
  std::lock_guard lock(state_->mutex);
  auto it = state_->findListed(processId);
  if (it == state_->processes.end() || !inspectable(it->process)) return nullptr;
  // The serial is that of the entry found after the hook ran. If the hook reused the id, the
  // handle belongs to the successor.
  return std::make_unique<Handle>(state_, it->serial, processId);
}

std::string FakeProcessSource::commandLine(std::uint32_t processId) {
  state_->runHook(FakeCall::commandLine, processId);
  std::lock_guard lock(state_->mutex);
  const FakeProcess* p = state_->findProcess(processId);
  return p != nullptr && inspectable(*p) ? p->commandLine : std::string();
}

std::string FakeProcessSource::commandLineTitle(std::uint32_t processId) {
  // No hook is run here, nor in workingFolder, executableStamp, affinity and ioPriority, so a test
  // cannot change the table from within these calls.
  std::lock_guard lock(state_->mutex);
  const FakeProcess* p = state_->findProcess(processId);
  return p != nullptr && inspectable(*p) ? p->commandLineTitle : std::string();
}

std::string FakeProcessSource::workingFolder(std::uint32_t processId) {
  std::lock_guard lock(state_->mutex);
  const FakeProcess* p = state_->findProcess(processId);
  return p != nullptr && inspectable(*p) ? p->workingFolder : std::string();
}

std::optional<FileStamp> FakeProcessSource::executableStamp(std::uint32_t processId) {
  std::lock_guard lock(state_->mutex);
  const FakeProcess* p = state_->findProcess(processId);
  return p != nullptr && inspectable(*p) ? p->executableStamp : std::nullopt;
}

std::optional<std::vector<ModuleEntry>> FakeProcessSource::modules(std::uint32_t processId) {
  state_->runHook(FakeCall::Modules, processId);
  std::lock_guard lock(state_->mutex);
  const FakeProcess* p = state_->findProcess(processId);
  // nullopt says that the process could not be looked into; an empty list belongs to a process
  // scripted without modules.
  if (p == nullptr || !inspectable(*p)) return std::nullopt;
  return p->modules;
}

bool FakeProcessSource::isService(std::uint32_t processId) {
  state_->runHook(FakeCall::IsService, processId);
  std::lock_guard lock(state_->mutex);
  const FakeProcess* p = state_->findProcess(processId);
  return p != nullptr && inspectable(*p) && p->service;
}

ProcessActionResult FakeProcessSource::terminate(const ProcessIdentity& process,
                                                 TerminateMode mode) {
  state_->runHook(FakeCall::Terminate, process.processId);
  std::lock_guard lock(state_->mutex);
  std::vector<Listed>::iterator it;
  const ProcessActionResult result = state_->check(process, it);
  if (result != ProcessActionResult::Done) return result;
  // A process that ignores a gentle end stays listed, yet the request is logged and the result is
  // still Done. Done therefore does not prove that the process has ended.
  if (mode == TerminateMode::Immediate || !it->process.ignoresGentleEnd) {
    state_->processes.erase(it);
  }
  // Logged from the caller's identity, because the iterator may have been invalidated by the erase
  // above.
  state_->actions.push_back(
      {FakeAction::Kind::Terminate, process.processId, process.creationTime, std::nullopt, mode});
  return result;
}

ProcessActionResult FakeProcessSource::setPriorityClass(const ProcessIdentity& process,
                                                        PriorityClass priority) {
  state_->runHook(FakeCall::SetPriorityClass, process.processId);
  std::lock_guard lock(state_->mutex);
  std::vector<Listed>::iterator it;
  const ProcessActionResult result = state_->check(process, it);
  if (result != ProcessActionResult::Done) return result;
  // The table stores the number and the log keeps the class: High is stored as 13 and logged as
  // High.
  it->process.priorityBase = priorityBaseOf(priority);
  state_->actions.push_back({FakeAction::Kind::SetPriority, process.processId, process.creationTime,
                             priority, std::nullopt});
  return result;
}

std::optional<ProcessorSet> FakeProcessSource::affinity(std::uint32_t processId) {
  std::lock_guard lock(state_->mutex);
  const FakeProcess* p = state_->findProcess(processId);
  if (p == nullptr || !inspectable(*p)) return std::nullopt;
  return p->processors;
}

ProcessActionResult FakeProcessSource::setAffinity(const ProcessIdentity& process,
                                                   const ProcessorSet& processors) {
  state_->runHook(FakeCall::SetAffinity, process.processId);
  std::lock_guard lock(state_->mutex);
  std::vector<Listed>::iterator it;
  ProcessActionResult result = state_->check(process, it);
  if (result != ProcessActionResult::Done) return result;
  // At least one element must be true: {false, true} passes, while {false, false} fails and leaves
  // both table and log unchanged.
  if (std::find(processors.begin(), processors.end(), true) == processors.end()) {
    result = ProcessActionResult::Failed;
    result.systemError = 22;  // EINVAL, as the system answers an empty set
    return result;
  }
  it->process.processors = processors;
  state_->actions.push_back({FakeAction::Kind::SetAffinity, process.processId, process.creationTime,
                             std::nullopt, std::nullopt});
  return result;
}

std::optional<IoPriority> FakeProcessSource::ioPriority(std::uint32_t processId) {
  std::lock_guard lock(state_->mutex);
  const FakeProcess* p = state_->findProcess(processId);
  if (p == nullptr || !inspectable(*p)) return std::nullopt;
  return p->ioPriority;
}

ProcessActionResult FakeProcessSource::setIoPriority(const ProcessIdentity& process,
                                                     IoPriority priority) {
  state_->runHook(FakeCall::SetIoPriority, process.processId);
  std::lock_guard lock(state_->mutex);
  std::vector<Listed>::iterator it;
  const ProcessActionResult result = state_->check(process, it);
  if (result != ProcessActionResult::Done) return result;
  it->process.ioPriority = priority;
  state_->actions.push_back({FakeAction::Kind::SetIoPriority, process.processId,
                             process.creationTime, std::nullopt, std::nullopt});
  return result;
}

bool FakeProcessSource::isCritical(const ProcessIdentity& process) {
  state_->runHook(FakeCall::IsCritical, process.processId);
  std::lock_guard lock(state_->mutex);
  const FakeProcess* p = state_->findProcess(process.processId);
  // Another creation time means that the id now belongs to a different process, about which the
  // caller did not ask. Access is not tested, so an inaccessible process can still be critical.
  if (p == nullptr || p->creationTime != process.creationTime) return false;
  // The scripted flag counts under either rule; WindowsNames can add processes by file name but
  // never clears the flag.
  return p->critical ||
         (state_->criticalRule == CriticalRule::WindowsNames && isWindowsCriticalName(p->exeFile));
}

ProcessStatus FakeProcessSource::status(std::uint32_t processId, std::uint32_t fields) {
  state_->runHook(FakeCall::Status, processId);
  std::lock_guard lock(state_->mutex);
  // Counted before the lookup, so reads of gone or refused processes count too. One call that asks
  // for both fields raises both counters.
  if ((fields & kStatusUser) != 0) ++state_->userReads;
  if ((fields & kStatusIo) != 0) ++state_->ioReads;
  ProcessStatus result;
  const FakeProcess* p = state_->findProcess(processId);
  // Returns the default status, from which a caller cannot tell whether the process is gone or
  // refused. Fields that were not asked for keep their defaults as well.
  if (p == nullptr || !inspectable(*p)) return result;
  if ((fields & kStatusUser) != 0) {
    result.realUserId = p->realUserId;
    result.userName = p->userName;
  }
  if ((fields & kStatusIo) != 0) result.io = p->io;
  if ((fields & kStatusNice) != 0) result.niceValue = p->niceValue;
  if ((fields & kStatusResident) != 0) result.residentBytes = p->residentBytes;
  return result;
}

std::uint64_t FakeProcessSource::statusReads(StatusField field) const {
  std::lock_guard lock(state_->mutex);
  // Only user and I/O reads have counters; a field other than kStatusUser gets the I/O count.
  return field == kStatusUser ? state_->userReads : state_->ioReads;
}

ProcessActionResult FakeProcessSource::suspend(const ProcessIdentity& process) {
  state_->runHook(FakeCall::Suspend, process.processId);
  std::lock_guard lock(state_->mutex);
  std::vector<Listed>::iterator it;
  const ProcessActionResult result = state_->check(process, it);
  if (result != ProcessActionResult::Done) return result;
  // A zombie is still listed and so passes the check, but it has already ended: it is answered as
  // Gone, unchanged and unlogged.
  if (it->process.state == ProcessState::Zombie) return ProcessActionResult::Gone;
  it->process.state = ProcessState::Stopped;
  state_->actions.push_back({FakeAction::Kind::Suspend, process.processId, process.creationTime,
                             std::nullopt, std::nullopt});
  return result;
}

ProcessActionResult FakeProcessSource::resume(const ProcessIdentity& process) {
  state_->runHook(FakeCall::Resume, process.processId);
  std::lock_guard lock(state_->mutex);
  std::vector<Listed>::iterator it;
  const ProcessActionResult result = state_->check(process, it);
  if (result != ProcessActionResult::Done) return result;
  if (it->process.state == ProcessState::Zombie) return ProcessActionResult::Gone;
  // The state before suspend is not remembered, so whatever it was, the process is Running
  // afterwards.
  it->process.state = ProcessState::Running;
  state_->actions.push_back({FakeAction::Kind::Resume, process.processId, process.creationTime,
                             std::nullopt, std::nullopt});
  return result;
}

void FakeProcessSource::setFullReadInterval(std::chrono::milliseconds interval) {
  std::lock_guard lock(state_->mutex);
  state_->fullReadInterval = interval;
}

std::optional<std::chrono::milliseconds> FakeProcessSource::fullReadInterval() const {
  std::lock_guard lock(state_->mutex);
  return state_->fullReadInterval;
}

// Grants nothing and changes no process; which ones can be inspected still depends on their
// accessible flag and id.
bool FakeProcessSource::requestInspectionRights() {
  std::lock_guard lock(state_->mutex);
  return state_->inspectionRightsResult;
}

}  // namespace platform::fake
