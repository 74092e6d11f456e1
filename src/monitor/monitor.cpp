// SPDX-License-Identifier: MIT
#include "monitor/monitor.h"

#include <algorithm>
#include <iostream>
#include <utility>

#include "base/environment.h"
#include "base/text_utils.h"
#include "knowledge/blocked_names.h"
#include "sampling/first_population.h"
#include "sampling/program_name.h"
#include "sampling/refresh_pass.h"
#include "sampling/snapshot.h"

namespace monitor {

Monitor::Monitor(const platform::Backend& backend, platform::UiDispatcher& dispatcher)
    : Monitor(backend, &dispatcher) {}

Monitor::Monitor(const platform::Backend& backend) : Monitor(backend, nullptr) {}

Monitor::Monitor(const platform::Backend& backend, platform::UiDispatcher* dispatcher)
    : backend_(backend),
      // Hand-overs come only from this thread, which runs them at once: nothing to wake.
      ownQueue_([] {}),
      dispatcher_(dispatcher != nullptr ? *dispatcher : ownQueue_),
      sampler_(backend.load),
      services_{backend.processes,
                backend.files,
                backend.clock,
                dispatcher_,
                rows_,
                titles_,
                sampler_,
                [this](const std::string& path) {
                  return knowledge::getProcessRating(databaseIndex_, backend_.registry, path);
                },
                base::currentEnvironment().syntax,
                backend.fileSystem.executableExtension()},
      failures_(std::cerr) {
  sampling::requestInspectionRights(backend_.processes);
  applySamplerSettings();
}

void Monitor::applySamplerSettings() {
  // How long a process that does not run goes without all its figures read anew: its memory
  // can change meanwhile (reclaim, shared pages). Seconds, kept within reason.
  std::int32_t seconds = kDefaultFullReadSeconds;
  if (auto key = backend_.registry.openKey(platform::Hive::CurrentUser, base::kToolKey, false)) {
    if (const auto stored = key->readNumber(kFullReadIntervalValue)) {
      seconds = std::clamp<std::int32_t>(*stored, 1, 3600);
    }
  }
  backend_.processes.setFullReadInterval(std::chrono::seconds(seconds));
}

Monitor::~Monitor() {
  // The worker goes before the rows its job writes.
  stopAndWait();
  scheduler_.reset();
}

void Monitor::loadBlockedNames() {
  knowledge::loadBlockedNames(lists_, backend_.registry);
  blockedNamesLoaded_ = true;
}

void Monitor::storeBlockedNames() {
  if (blockedNamesLoaded_) knowledge::writeBlockedNames(lists_, backend_.registry);
}

void Monitor::loadProcessDatabase() {
  const platform::PathSyntax& syntax = services_.syntax;
  try {
    knowledge::loadProcessDatabase(lists_, backend_.fileSystem, base::currentEnvironment().toolDir,
                                   syntax);
  } catch (...) {
    databaseIndex_ = knowledge::ProcessDatabaseIndex(lists_.processDatabase, syntax);
    throw;
  }
  databaseIndex_ = knowledge::ProcessDatabaseIndex(lists_.processDatabase, syntax);
}

std::vector<knowledge::ListedProcess> Monitor::enforceBlockedNames() {
  if (lists_.blockedNames.empty()) return {};
  // The rows of the blocked names only, through the list's index by program name: a step
  // costs what the block list holds, not what the process list does.
  return knowledge::enforceBlockedNames(lists_, listedRowsNamed(lists_.blockedNames),
                                        backend_.processes);
}

std::vector<knowledge::ListedProcess> Monitor::listedRowsNamed(
    const std::vector<std::string>& names) {
  std::vector<knowledge::ListedProcess> listed;
  {
    const sampling::ProcessList::ReadView rows = rows_.read();
    for (const sampling::ProcessRecord* row : rows.rowsNamedAny(names)) {
      listed.push_back({{row->processId, row->creationTime}, row->programName});
    }
  }
  return listed;
}

BlockAssessment Monitor::assessBlock(const std::string& programName) {
  BlockAssessment assessment;
  knowledge::SharedNameLists probe;
  probe.blockedNames = {programName};
  assessment.endedNow =
      knowledge::processesToEnd(probe, listedRowsNamed(probe.blockedNames), backend_.processes)
          .size();
  const platform::PathSyntax& syntax = services_.syntax;
  const std::vector<std::string> shells = backend_.fileSystem.loginShells();
  const bool shell = std::any_of(shells.begin(), shells.end(), [&](const std::string& path) {
    return base::equalsNoCase(base::fileNamePart(path, syntax), programName);
  });
  if (shell) {
    assessment.risk = BlockRisk::Shell;
  } else if (sampling::isInterpreter(programName)) {
    assessment.risk = BlockRisk::Interpreter;
  } else if (assessment.endedNow > 1) {
    assessment.risk = BlockRisk::Shared;
  }
  return assessment;
}

void Monitor::readWindowTitles() { titles_.titleTick(backend_.windows.topLevelWindows()); }

void Monitor::populate() { failures_.take(sampling::runFirstPopulation(services_, stop_)); }

void Monitor::refresh() { failures_.take(sampling::RefreshPass(services_).run(stop_)); }

void Monitor::setVisibleRows(std::vector<platform::ProcessIdentity> rows) {
  if (services_.privateMemory) services_.privateMemory->setVisibleRows(rows);
  if (services_.integrity) services_.integrity->setVisibleRows(std::move(rows));
}

bool Monitor::completeIntegrityCheck(std::chrono::steady_clock::time_point deadline) {
  if (!services_.integrity) return true;
  while (!services_.integrity->complete() && std::chrono::steady_clock::now() < deadline) {
    sampling::PassReport report;
    services_.integrity->run(services_, stop_, report);
    failures_.take(report);
  }
  return services_.integrity->complete();
}

void Monitor::setJobEndHandlers(std::function<void()> onFirstPopulationEnd,
                                std::function<void()> onPassEnd) {
  onFirstPopulationEnd_ = std::move(onFirstPopulationEnd);
  onPassEnd_ = std::move(onPassEnd);
}

sampling::RefreshScheduler& Monitor::scheduler() {
  if (!scheduler_) {
    scheduler_ = std::make_unique<sampling::RefreshScheduler>(
        services_, [this] { jobEnded(onPassEnd_); }, [this] { jobEnded(onFirstPopulationEnd_); });
  }
  return *scheduler_;
}

void Monitor::jobEnded(const std::function<void()>& handler) {
  failures_.take(scheduler_->lastReport());
  if (handler) handler();
}

bool Monitor::releaseMemoryAfterDrop() {
  constexpr std::size_t kLeastDrop = 1000;
  const std::size_t now = rows_.size();
  peakRows_ = std::max(peakRows_, now);
  if (4 * now > peakRows_ || peakRows_ - now < kLeastDrop) return false;
  backend_.processes.releaseFreedMemory();
  peakRows_ = now;
  return true;
}

void Monitor::startFirstPopulation() { scheduler().startFirstPopulation(); }

void Monitor::refreshTick() { scheduler().refreshTick(); }

void Monitor::stopAndWait() {
  if (scheduler_) scheduler_->stopAndWait();
}

bool Monitor::workerRunning() const { return scheduler_ && scheduler_->workerRunning(); }

}  // namespace monitor
