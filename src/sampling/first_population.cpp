// SPDX-License-Identifier: MIT
#include "sampling/first_population.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/text_utils.h"
#include "sampling/exe_info.h"
#include "sampling/optional_columns.h"
#include "sampling/program_name.h"
#include "sampling/row_texts.h"
#include "sampling/snapshot.h"

namespace sampling {
namespace {

// What the first phase learns of one process, gathered on the worker outside the row lock.
struct FirstFacts {
  platform::ProcessEntry entry;
  std::uint64_t creationTime = 0;
  double cpuTime = 0;   ///< kernel + user time when the snapshot was taken, 100 ns units
  std::uint64_t kernelTime = 0;
  std::uint64_t userTime = 0;
  bool opened = false;  ///< the process's times could be read
  std::uint64_t memory = 0;
  PathRuleResult path;
  ProgramIdentity program;
  std::string startedText;
  std::int32_t rating = -1;
  std::string commandLine;
  platform::ProcessStatus status;
  ProcessRecord* row = nullptr;  // once created
};

// What the second phase learns of one row.
struct SlowFacts {
  std::string name;
  std::string nameKey;  ///< of a sandboxed application's process (`ProcessRecord::nameKey`)
  std::string company;
  std::string description;
  std::int32_t icon = 0;
  std::optional<std::string> completedPath;
  std::optional<std::int32_t> rating;  ///< of the completed path
};

class FirstPopulation {
 public:
  FirstPopulation(SamplingServices& s, const std::atomic<bool>& stop) : s_(s), stop_(stop) {}

  PassReport run() {
    PassReport report;
    fields_ = s_.optionalReads ? s_.optionalReads->fields() : 0;
    tick_ = s_.clock.tickCount();
    bool failed = false;
    bool entryFailed = false;
    try {
      walkProcessSnapshot(
          s_.processes, [&] { return stop_.load(); },
          [&](const platform::ProcessEntry& entry) {
            // The system's baseline is taken when the snapshot was, the moment of the
            // processes' baselines.
            if (!baselineTaken_) takeBaseline(report);
            try {
              facts_.push_back(gather(entry));
            } catch (...) {
              entryFailed = true;
              throw;  // the population ends here; the next pass makes the rest
            }
          });
    } catch (...) {
      failed = true;
      report.addCurrentException(entryFailed ? PassStep::EntryUpdate : PassStep::SnapshotWalk);
    }
    if (!baselineTaken_) takeBaseline(report);
    try {
      s_.dispatcher.runOnUi([&] { createRows(); });
      if (!failed) completeRows();
    } catch (...) {
      report.addCurrentException(PassStep::EntryUpdate);
    }
    return report;
  }

 private:
  // The machine's counters now, so that the first pass's share is that of its interval and not
  // of the time since the system started. A sampler that fails here fails the first pass's share
  // step again.
  void takeBaseline(PassReport& report) {
    baselineTaken_ = true;
    try {
      s_.sampler.sample();
    } catch (...) {
      report.addCurrentException(PassStep::ShareStep);
    }
  }

  FirstFacts gather(const platform::ProcessEntry& entry) {
    FirstFacts f;
    f.entry = entry;
    bool opened = entry.times.has_value();
    platform::ProcessTimes times = entry.times.value_or(platform::ProcessTimes{});
    std::uint64_t memory = entry.workingSet.value_or(0);
    if (!entry.times || !entry.workingSet) {
      if (const auto handle = s_.processes.open(entry.processId)) {
        if (!entry.times) {
          opened = true;
          times = handle->times().value_or(platform::ProcessTimes{});
        }
        if (!entry.workingSet) memory = handle->workingSet();
      }
    }
    // The process's first sample, shown at once: its memory and processor time as a pass
    // would show them.
    f.opened = opened;
    f.memory = opened && entry.processId != 0 ? memory : 0;
    f.creationTime = times.creation;
    // The process's baseline: the first pass measures from here, as a later pass measures from
    // the pass before it.
    if (opened) {
      f.cpuTime = static_cast<double>(times.kernel + times.user);
      f.kernelTime = times.kernel;
      f.userTime = times.user;
    }
    f.path = evaluatePathRule(entry, s_.processes, s_.syntax);
    f.program = describeProgram(s_.processes, entry.processId, f.path.exePath,
                                base::fileNamePart(entry.exeFile, s_.syntax), s_.syntax);
    f.startedText = opened ? startTimeText(s_.clock, f.creationTime) : bootText();
    f.rating = rating(f.program.path);
    f.commandLine = commandLineArguments(s_.processes, entry.processId);
    if (fields_ != 0) f.status = s_.processes.status(entry.processId, fields_);
    return f;
  }

  // One hand-over for every row: the window takes them in at once.
  void createRows() {
    s_.rows.beginBatch();
    for (FirstFacts& f : facts_) {
      ProcessRecord& row = createRowFromEntry(s_.rows, f.entry, s_.syntax);
      const ProcessList::WriteView locked = s_.rows.write();
      row.history.emplace();
      storePathRule(row, f.path);
      row.programPath = f.program.path;
      row.programName = f.program.name;
      row.creationTime = f.creationTime;
      row.lastCpuTime = f.cpuTime;
      row.kernelTime = f.kernelTime;
      row.userTime = f.userTime;
      row.cpuTimeKnown = f.opened;
      row.memUsage = f.memory;
      // No verdict before the integrity check has met the row: never one that reads as clean.
      row.integrityPending = s_.integrity != nullptr;
      row.startedText = std::move(f.startedText);
      row.rating = f.rating;
      row.commandLine = f.commandLine;  // also what the program's presentation is asked with
      if (fields_ != 0) storeStatus(row, f.status, fields_, fields_, tick_);
      f.row = &row;
    }
    s_.rows.endBatch();
  }

  void completeRows() {
    std::vector<std::pair<ProcessRecord*, SlowFacts>> batch;
    batch.reserve(kFirstPopulationBatch);
    const auto handOver = [&] {
      s_.dispatcher.runOnUi([&] {
        {
          const ProcessList::WriteView locked = s_.rows.write();
          for (auto& [row, slow] : batch) store(*row, std::move(slow));
        }
        s_.rows.announceValuesChanged();
      });
      batch.clear();
    };
    for (const FirstFacts& f : facts_) {
      if (stop_.load()) break;
      batch.emplace_back(f.row, lookUp(f));
      if (batch.size() == kFirstPopulationBatch) handOver();
    }
    if (!batch.empty()) handOver();
  }

  // The lookups in the file information, what makes a row slow. The window-title list gets
  // the name's key here, in the snapshot's order, as a refresh pass would register it.
  SlowFacts lookUp(const FirstFacts& f) {
    SlowFacts slow;
    const std::string& exePath = f.path.exePath;
    const std::uint32_t processId = f.entry.processId;
    const std::string exeName =
        f.path.fellBack ? f.path.exeName : base::fileNamePart(f.entry.exeFile, s_.syntax);
    // The records of a process that sees files of its own (a container's) are not the tool's.
    const std::string view = s_.files.processFileView(processId);
    const FileVersionInfo& info = versionInfo(processId, view, exePath);
    // A sandboxed application is named as itself, not after a desktop entry of its helper.
    const platform::ProgramPresentation presentation =
        info.application.empty() ? presentProgram(s_.files, exePath, f.commandLine)
                                 : platform::ProgramPresentation{};
    std::string nameCandidate =
        presentation.name.empty() ? info.fileDescription : presentation.name;
    // A sandboxed application is named as itself, whichever helper or interpreter runs it.
    if (!info.application.empty()) {
      slow.nameKey = info.application;
    } else if (f.program.interpreted) {
      nameCandidate = isAbsoluteProgramPath(f.program.path, s_.syntax)
                          ? versionInfo(processId, view, f.program.path).fileDescription
                          : std::string();
    }
    slow.name = s_.titles.lookup(slow.nameKey.empty() ? f.program.name : slow.nameKey, processId,
                                 nameCandidate);
    slow.company = info.companyName;
    slow.description = descriptionText(info);
    slow.icon = presentation.iconIndex >= 0 ? static_cast<std::int32_t>(presentation.iconIndex)
                                            : icon(exePath);
    if (slow.icon <= 0) {
      // Where executables carry an extension, a path without one is completed so that the icon
      // of executables is found; elsewhere a path is never changed for an icon.
      std::string path = exePath;
      if (!s_.executableExtension.empty() && base::fileExtension(path, s_.syntax).empty() &&
          processId != 0 && !base::equalsNoCase(exeName, "system")) {
        path += s_.executableExtension;
        slow.completedPath = path;
        // The completed path is the row's path, and the rating is of the row's program: the
        // executable itself, unless an interpreter runs another program.
        if (!f.program.interpreted) slow.rating = rating(path);
      }
      const std::string extension = base::fileExtension(path, s_.syntax);
      auto known = extensionIcons_.find(extension);
      if (known == extensionIcons_.end()) {
        known = extensionIcons_.emplace(extension, iconIndexByExtension(s_.files, extension)).first;
      }
      slow.icon = known->second;
    }
    return slow;
  }

  static void store(ProcessRecord& row, SlowFacts slow) {
    row.name = std::move(slow.name);
    row.nameKey = std::move(slow.nameKey);
    row.company = std::move(slow.company);
    row.description = std::move(slow.description);
    row.iconIndex = slow.icon;
    if (slow.completedPath) {
      // An executable that is its own program is completed as its program.
      if (row.programPath == row.exePath) row.programPath = *slow.completedPath;
      row.exePath = std::move(*slow.completedPath);
    }
    if (slow.rating) row.rating = *slow.rating;
  }

  // Many processes run the same program: each path is rated and described once.
  std::int32_t rating(const std::string& exePath) {
    const auto it = ratings_.find(exePath);
    if (it != ratings_.end()) return it->second;
    return ratings_.emplace(exePath, rateExecutable(s_, exePath)).first->second;
  }

  // Keyed by the process's view of its files as well as by path: a container's /usr/sbin/nginx
  // is not the tool's.
  const FileVersionInfo& versionInfo(std::uint32_t processId, const std::string& view,
                                     const std::string& path) {
    std::string key = view;
    key += '\0';
    key += path;
    const auto it = versions_.find(key);
    if (it != versions_.end()) return it->second;
    return versions_.emplace(std::move(key), readVersionInfo(s_.files, processId, path))
        .first->second;
  }

  // The icon of a path costs a look into the file's type: once per path, too.
  std::int32_t icon(const std::string& path) {
    const auto it = pathIcons_.find(path);
    if (it != pathIcons_.end()) return it->second;
    return pathIcons_.emplace(path, iconIndexByPath(s_.files, path)).first->second;
  }

  const std::string& bootText() {
    if (!bootText_) bootText_ = bootTimeText(s_.clock);
    return *bootText_;
  }

  SamplingServices& s_;
  const std::atomic<bool>& stop_;
  std::uint32_t fields_ = 0;
  std::uint64_t tick_ = 0;
  std::vector<FirstFacts> facts_;
  std::unordered_map<std::string, std::int32_t> ratings_;
  std::unordered_map<std::string, FileVersionInfo> versions_;  // by view, NUL, path
  std::unordered_map<std::string, std::int32_t> pathIcons_;
  std::unordered_map<std::string, std::int32_t> extensionIcons_;
  std::optional<std::string> bootText_;
  bool baselineTaken_ = false;
};

}  // namespace

PassReport runFirstPopulation(SamplingServices& s, const std::atomic<bool>& stop) {
  return FirstPopulation(s, stop).run();
}

}  // namespace sampling
