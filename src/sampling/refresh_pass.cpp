// SPDX-License-Identifier: MIT
#include "sampling/refresh_pass.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "base/text_utils.h"
#include "sampling/exe_info.h"
#include "sampling/program_name.h"
#include "sampling/row_texts.h"
#include "sampling/snapshot.h"

namespace sampling {

const std::string& RefreshPass::cachedBootTimeText() {
  if (!bootTimeText_) bootTimeText_ = bootTimeText(s_.clock);
  return *bootTimeText_;
}

PassReport RefreshPass::run(const std::atomic<bool>& stop) {
  PassReport report;
  // Each step that fails is told with its message, and the steps after it still run: the rows not
  // seen go and the batch that the marking opened is closed, whatever failed before.
  const auto attempt = [&report](PassStep step, const auto& body) {
    try {
      body();
    } catch (...) {
      report.addCurrentException(step);
    }
  };
  attempt(PassStep::MarkUnseen, [&] { markAllUnseen(); });
  unmeasured_.clear();
  passRatings_.clear();
  passTick_ = s_.clock.tickCount();
  passNumber_ = s_.optionalReads ? s_.optionalReads->beginPass() : 0;
  attempt(PassStep::SnapshotWalk, [&] {
    walkProcessSnapshot(
        s_.processes, [&] { return stop.load(); },
        [&](const platform::ProcessEntry& entry) {
          // The entry's row stays unseen and goes at the end of the pass; the next pass meets
          // the process again.
          attempt(PassStep::EntryUpdate, [&] { updateEntry(entry); });
        });
  });
  // The new processes met last (and all of them when the walk failed or stopped) get their rows.
  attempt(PassStep::EntryUpdate, [&] { createRows(); });
  attempt(PassStep::ShareStep, [&] { shareStep(); });
  attempt(PassStep::DeleteUnseen, [&] { deleteUnseen(); });
  if (s_.privateMemory && !stop.load()) {
    attempt(PassStep::EntryUpdate, [&] { s_.privateMemory->run(s_.rows, s_.processes, stop); });
  }
  if (s_.integrity && !stop.load() && !integrityLater_) {
    attempt(PassStep::IntegrityCheck, [&] { s_.integrity->run(s_, stop, report); });
  }
  return report;
}

void RefreshPass::markAllUnseen() {
  s_.dispatcher.runOnUi([&] {
    s_.rows.beginBatch();
    ProcessList::WriteView rows = s_.rows.write();
    for (std::size_t i = 0; i < rows.size(); ++i) rows.at(i).seen = false;
  });
}

ProcessRecord* RefreshPass::findRow(const platform::ProcessEntry& entry,
                                    std::uint64_t creationTime) const {
  // Rows come and go only in this pass's own hand-overs: the index holds still meanwhile.
  const std::vector<ProcessRecord*>& same = s_.rows.rowsWithId(entry.processId);
  if (same.empty()) return nullptr;
  const std::string entryName = base::fileNamePart(entry.exeFile, s_.syntax);
  // The rows of one id in the order they came: the first unseen one of the same executable,
  // started at the same time, is the process's row. A recycled id with another start time is a
  // new process. A row's ExeName is always a file-name part already (of the entry's name, or of
  // the path).
  for (ProcessRecord* row : same) {
    if (row->seen || row->creationTime != creationTime) continue;
    if (base::equalsNoCase(row->exeName, entryName)) return row;
  }
  return nullptr;
}

const ProcessRecord* RefreshPass::findPredecessor(const platform::ProcessEntry& entry,
                                                  std::uint64_t creationTime) const {
  for (const ProcessRecord* row : s_.rows.rowsWithId(entry.processId)) {
    if (!row->seen && row->creationTime == creationTime) return row;
  }
  return nullptr;
}

// What a pass gathered of an entry outside the row lock, written to its row under it.
struct RefreshPass::Gathered {
  platform::ProcessEntry entry;
  bool isNew = false;
  bool opened = false;
  double total = 0;
  std::uint64_t memory = 0;
  std::optional<double> baseline;
  PathRuleResult path;
  platform::ProcessStatus status;
  std::uint32_t readFields = 0;
  std::uint32_t wantedFields = 0;
  std::optional<std::string> started;
  std::string commandLine;
  ExecutableDescription description;
  std::int32_t rating = -1;
  std::string nameKey;
  std::string name;
  /// The processor time split by mode, 100 ns each (0 for a process that could not be opened).
  std::uint64_t kernelTime = 0;
  std::uint64_t userTime = 0;
};

// A process the pass met for the first time: its row is made with others in one hand-over.
struct RefreshPass::NewRow {
  std::uint64_t creationTime = 0;
  ProgramIdentity program;
  bool unmeasured = false;
  Gathered values;
};

RefreshPass::RefreshPass(SamplingServices& services) : s_(services) {}

RefreshPass::~RefreshPass() = default;

void RefreshPass::createRows() {
  if (newRows_.empty()) return;
  // Taken whole: when the hand-over fails, these processes stay without rows until the next pass
  // meets them again, and none is made twice.
  std::vector<NewRow> newRows = std::move(newRows_);
  newRows_.clear();
  // One hand-over for many rows: each costs the user-interface thread a wake-up and the worker a
  // wait, which a pass that meets a thousand new processes would pay a thousand times.
  std::vector<ProcessRecord*> created;
  created.reserve(newRows.size());
  s_.dispatcher.runOnUi([&] {
    for (const NewRow& pending : newRows) {
      created.push_back(&createRowFromEntry(s_.rows, pending.values.entry, s_.syntax));
    }
    const ProcessList::WriteView locked = s_.rows.write();
    for (std::size_t i = 0; i < created.size(); ++i) {
      ProcessRecord& row = *created[i];
      const NewRow& pending = newRows[i];
      row.programPath = pending.program.path;
      row.programName = pending.program.name;
      row.lastCpuTime = 0;
      row.cpu = 0;
      row.cpuDelta = 0;
      row.iconIndex = -1;
      row.rating = -1;
      row.history.emplace();
      row.creationTime = pending.creationTime;
    }
  });
  const ProcessList::WriteView locked = s_.rows.write();
  for (std::size_t i = 0; i < created.size(); ++i) {
    NewRow& pending = newRows[i];
    if (pending.unmeasured) unmeasured_.emplace_back(created[i], pending.creationTime);
    storeValues(*created[i], pending.values);
  }
}

void RefreshPass::updateEntry(const platform::ProcessEntry& entry) {
  // Everything the system is asked is gathered first, without the row lock. What the snapshot
  // carried is taken as it is; a process is opened only for what it did not carry.
  bool opened = entry.times.has_value();
  platform::ProcessTimes times = entry.times.value_or(platform::ProcessTimes{});
  std::uint64_t memory = entry.workingSet.value_or(0);
  if (!entry.times || !entry.workingSet) {
    std::unique_ptr<platform::ProcessHandle> handle = s_.processes.open(entry.processId);
    if (!entry.times) {
      opened = handle != nullptr;
      if (handle) times = handle->times().value_or(platform::ProcessTimes{});
    }
    if (!entry.workingSet) memory = handle ? handle->workingSet() : 0;
  }
  if (!opened || entry.processId == 0) memory = 0;
  const double total = static_cast<double>(times.kernel + times.user);

  ProcessRecord* row = findRow(entry, times.creation);
  const bool isNew = row == nullptr;
  // A row matches only the same process (id, start and executable name), whose executable does
  // not change: only a new row asks for its path.
  const PathRuleResult path =
      isNew ? evaluatePathRule(entry, s_.processes, s_.syntax) : PathRuleResult{};
  // A process that called exec keeps its id and start but runs another executable: it gets a row
  // of its own, whose processor time is counted on from where its old row's stood, so that its
  // first share covers this interval and not the process's whole life. The old row goes with
  // the rows not seen.
  std::optional<double> baseline;
  const ProcessRecord* predecessor =
      isNew && opened ? findPredecessor(entry, times.creation) : nullptr;
  if (predecessor) baseline = predecessor->lastCpuTime;
  const std::uint32_t wantedFields = s_.optionalReads ? s_.optionalReads->fields() : 0;
  const std::uint32_t readFields =
      fieldsToRead(row, entry.processId, wantedFields, passNumber_,
                   s_.optionalReads && s_.optionalReads->spreadsReads());
  const platform::ProcessStatus status = readFields != 0
                                             ? s_.processes.status(entry.processId, readFields)
                                             : platform::ProcessStatus{};
  // A row matches only a process of its own start time, so its start text stays what it was.
  std::optional<std::string> started;
  if (isNew) started = opened ? startTimeText(s_.clock, times.creation) : cachedBootTimeText();
  std::string commandLine;
  ExecutableDescription description;
  std::int32_t rating = -1;
  std::string nameCandidate;
  std::string nameKey;  // of a new row of a sandboxed application
  ProgramIdentity program;
  if (isNew) {
    // The program is known before the row comes, so that the row is named after it from its
    // first moment on (the block enforcement looks rows up by it between hand-overs).
    program = describeProgram(s_.processes, entry.processId, path.exePath,
                              base::fileNamePart(entry.exeFile, s_.syntax), s_.syntax);
    commandLine = commandLineArguments(s_.processes, entry.processId);
    description = describeNewProcess(entry.processId, path.exePath, commandLine);
    rating = passRating(program.path);
    nameCandidate = description.name;
    // A sandboxed application is named as itself, whichever helper or interpreter runs it.
    if (!description.application.empty()) {
      nameKey = description.application;
    } else if (program.interpreted) {
      nameCandidate = isAbsoluteProgramPath(program.path, s_.syntax)
                          ? readVersionInfo(s_.files, entry.processId, program.path).fileDescription
                          : std::string();
    }
  } else {
    nameKey = row->nameKey;
    nameCandidate = row->name;
  }
  // The window-title list keys on the program's file name: the executable name the path rule
  // leaves, or the script or program that an interpreter runs; a sandboxed application's rows
  // on the application.
  std::string name =
      s_.titles.lookup(nameKey.empty() ? (isNew ? program.name : row->programName) : nameKey,
                       entry.processId, nameCandidate);

  Gathered values{entry,
                  isNew,
                  opened,
                  total,
                  memory,
                  baseline,
                  path,
                  status,
                  readFields,
                  wantedFields,
                  std::move(started),
                  std::move(commandLine),
                  std::move(description),
                  rating,
                  std::move(nameKey),
                  std::move(name),
                  times.kernel,
                  times.user};
  if (isNew) {
    newRows_.push_back(
        {times.creation, std::move(program), opened && !predecessor, std::move(values)});
    if (newRows_.size() >= kNewRowsPerHandOver) createRows();
    return;
  }
  const ProcessList::WriteView locked = s_.rows.write();
  storeValues(*row, values);
}

void RefreshPass::storeValues(ProcessRecord& row, Gathered& values) {
  if (values.isNew) {
    storePathRule(row, values.path);
    row.commandLine = std::move(values.commandLine);
    row.nameKey = std::move(values.nameKey);
    row.company = std::move(values.description.company);
    row.description = std::move(values.description.description);
    row.iconIndex = values.description.iconIndex;
    row.rating = values.rating;
  }
  if (values.started) row.startedText = std::move(*values.started);
  row.memUsage = values.memory;
  if (values.baseline) row.lastCpuTime = *values.baseline;
  row.cpuDelta = values.total - row.lastCpuTime > 0 ? values.total - row.lastCpuTime : 0;
  row.lastCpuTime = values.total;
  row.cpuTimeKnown = true;
  row.name = std::move(values.name);
  row.kernelTime = values.kernelTime;
  row.userTime = values.userTime;
  if (!values.opened) {
    row.cpuDelta = 0;
    row.lastCpuTime = 0;
    row.kernelTime = 0;
    row.userTime = 0;
  }
  copyEntry(row, values.entry, EntryCopy::MatchedRow, s_.syntax);
  storeStatus(row, values.status, values.readFields, values.wantedFields, passTick_);
  row.seen = true;
}

ExecutableDescription RefreshPass::describeNewProcess(std::uint32_t processId,
                                                      const std::string& exePath,
                                                      const std::string& arguments) {
  // A process of a program already seen, whose file is still the same, is described as it was.
  const auto stamp = exePath.empty() ? std::nullopt : s_.processes.executableStamp(processId);
  if (!stamp || !s_.programs) {
    return describeExecutable(s_.files, processId, exePath, s_.syntax, arguments);
  }
  std::string key = ProgramEntries::keyOf(s_.files.processFileView(processId), exePath, arguments);
  if (auto known = s_.programs->find(key, *stamp)) return std::move(*known);
  ExecutableDescription description =
      describeExecutable(s_.files, processId, exePath, s_.syntax, arguments);
  s_.programs->remember(std::move(key), *stamp, description);
  return description;
}

std::int32_t RefreshPass::passRating(const std::string& programPath) {
  // Within one pass the rating of a program cannot have changed: the new processes of one
  // program share one lookup. The next pass asks again (an opinion may be set meanwhile).
  const auto it = passRatings_.find(programPath);
  if (it != passRatings_.end()) return it->second;
  return passRatings_.emplace(programPath, rateExecutable(s_, programPath)).first->second;
}

void RefreshPass::shareStep() {
  // A failed sample skips the step (the pass reports it): the shares stay as they were (the deltas
  // are never shown), no history value.
  // Once a sample was taken, the figures of the sampler cannot fail.
  s_.sampler.sample();
  const double busy = s_.sampler.usage() * 100;
  const double capacity = s_.sampler.capacity();
  const double interval = s_.sampler.interval();
  // A new row's delta is the process's whole processor time. That is its use over the interval
  // only when it started within the interval; one that started before (first met after a stopped
  // pass) used an unknown part of it here, so its first share is 0 and it is measured from now
  // on. Creation times can read up to a second early (the boot time counts whole seconds).
  const double now = static_cast<double>(s_.clock.currentFileTime());
  constexpr double kCreationSlack = 10000000;
  ProcessList::WriteView rows = s_.rows.write();
  for (const auto& [row, creation] : unmeasured_) {
    if (static_cast<double>(creation) + interval + kCreationSlack < now) row->cpuDelta = 0;
  }
  // A share is the process's processor time over the interval against what all processors could
  // have given over the same interval. Dividing by the sum of the deltas instead would hand the
  // time of processes that ended during the interval to the ones still running.
  double sharesTotal = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ProcessRecord& row = rows.at(i);
    // A row not seen (its process ended; the row goes at the end of the pass) has no delta.
    row.cpu = capacity > 0 && row.seen ? 100 * row.cpuDelta / capacity : 0;
    if (row.processId != 0) sharesTotal += row.cpu;
  }
  rows.setMachineLoad(busy);
  // The processes' times and the machine's are read at slightly different moments and the
  // kernel accounts them apart: the shares are kept from adding up to more than the machine was
  // busy.
  const double allowed = std::max(busy, 0.0);
  const double scale = sharesTotal > allowed ? allowed / sharesTotal : 1;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ProcessRecord& row = rows.at(i);
    row.cpu = row.processId == 0 ? 100 - busy : row.cpu * scale;
    if (!row.history) row.history.emplace();
    if (row.history->size() >= kHistoryLength) row.history->pop_front();
    row.history->push_back(row.cpu);
  }
}

void RefreshPass::deleteUnseen() {
  s_.dispatcher.runOnUi([&] {
    // In one go, so that the views hear of runs of rows, not of each row.
    s_.rows.removeIf([](const ProcessRecord& row) { return !row.seen; });
    s_.rows.endBatch();
  });
}

}  // namespace sampling
