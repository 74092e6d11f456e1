// SPDX-License-Identifier: MIT
#include "sampling/snapshot.h"

#include <iostream>

#include "base/text_utils.h"
#include "sampling/pass_report.h"

namespace sampling {

std::size_t walkProcessSnapshot(platform::ProcessSource& source,
                                const std::function<bool()>& stopRequested,
                                const std::function<void(const platform::ProcessEntry&)>& visit) {
  const auto entries = source.snapshot();
  if (!entries) return 0;
  std::size_t visited = 0;
  for (const platform::ProcessEntry& entry : *entries) {
    if (stopRequested && stopRequested()) break;
    visit(entry);
    ++visited;
  }
  return visited;
}

std::string executablePathById(platform::ProcessSource& source, std::uint32_t processId) {
  if (processId == 0) return kSystemIdleProcessPath;
  return source.executablePath(processId);
}

PathRuleResult evaluatePathRule(const platform::ProcessEntry& entry,
                                platform::ProcessSource& source,
                                const platform::PathSyntax& syntax) {
  PathRuleResult result;
  result.exePath = executablePathById(source, entry.processId);
  // Fewer than four characters cannot be a real path; on some systems a failed lookup leaves a
  // fragment such as "\" or "C:" behind.
  if (base::trim(result.exePath).size() < 4) {
    result.exePath = entry.exeFile;
    result.exeName = base::fileNamePart(result.exePath, syntax);
    result.fellBack = true;
  }
  return result;
}

void storePathRule(ProcessRecord& record, const PathRuleResult& result) {
  record.exePath = result.exePath;
  if (result.fellBack) record.exeName = result.exeName;
}

void applyPathRule(ProcessRecord& record, const platform::ProcessEntry& entry,
                   platform::ProcessSource& source, const platform::PathSyntax& syntax) {
  storePathRule(record, evaluatePathRule(entry, source, syntax));
}

void copyEntry(ProcessRecord& record, const platform::ProcessEntry& entry, EntryCopy what,
               const platform::PathSyntax& syntax) {
  record.threadCount = entry.threadCount;
  record.priorityBase = entry.priorityBase;
  record.state = entry.state;
  if (what == EntryCopy::MatchedRow) return;
  record.parentProcessId = entry.parentProcessId;
  record.exeName = base::fileNamePart(entry.exeFile, syntax);
  record.exePath = entry.exeFile;
  record.name = base::fileNamePart(record.exePath, syntax);
  // Until the row's program is described (before its hand-over ends), the executable.
  record.programPath = record.exePath;
  record.programName = record.exeName;
}

ProcessRecord& createRowFromEntry(ProcessList& list, const platform::ProcessEntry& entry,
                                  const platform::PathSyntax& syntax) {
  ProcessRecord& record = list.append(entry.processId);
  copyEntry(record, entry, EntryCopy::NewRow, syntax);
  return record;
}

void requestInspectionRights(platform::ProcessSource& source) {
  try {
    (void)source.requestInspectionRights();
  } catch (...) {
    // Without the privilege, other users' processes show fallback values; a refusal is no news
    // (the contract's false), an error is.
    std::cerr << "tasksmanager: " << currentExceptionMessage() << '\n';
  }
}

}  // namespace sampling
