// SPDX-License-Identifier: MIT
#include "sampling/snapshot.h"

#include "app/text_utils.h"

namespace sampling {

std::size_t WalkProcessSnapshot(platform::ProcessSource& source,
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

std::string ExecutablePathById(platform::ProcessSource& source, std::uint32_t processId) {
  if (processId == 0) return kSystemIdleProcessPath;
  return source.executablePath(processId);
}

PathRuleResult EvaluatePathRule(const platform::ProcessEntry& entry,
                                platform::ProcessSource& source,
                                const platform::PathSyntax& syntax) {
  PathRuleResult result;
  result.exePath = ExecutablePathById(source, entry.processId);
  // Fewer than four characters cannot be a real path; on some systems a failed lookup leaves a
  // fragment such as "\" or "C:" behind.
  if (app::Trim(result.exePath).size() < 4) {
    result.exePath = entry.exeFile;
    result.exeName = app::FileNamePart(result.exePath, syntax);
    result.fellBack = true;
  }
  return result;
}

void StorePathRule(TProcData& record, const PathRuleResult& result) {
  record.ExePath = result.exePath;
  if (result.fellBack) record.ExeName = result.exeName;
}

void ApplyPathRule(TProcData& record, const platform::ProcessEntry& entry,
                   platform::ProcessSource& source, const platform::PathSyntax& syntax) {
  StorePathRule(record, EvaluatePathRule(entry, source, syntax));
}

TProcData& CreateRowFromEntry(ProcessList& list, const platform::ProcessEntry& entry,
                              const platform::PathSyntax& syntax) {
  TProcData& record = list.append();
  record.UsageCount = entry.usageCount;
  record.ProcessID = entry.processId;
  record.DefaultHeapID = entry.defaultHeapId;
  record.ModuleID = entry.moduleId;
  record.ThreadCount = entry.threadCount;
  record.ParentProcessID = entry.parentProcessId;
  record.PriorityBase = entry.priorityBase;
  record.Flags = entry.flags;
  record.ExeName = app::FileNamePart(entry.exeFile, syntax);
  record.ExePath = entry.exeFile;
  record.Name = app::FileNamePart(record.ExePath, syntax);
  return record;
}

void EnableDebugPrivilege(platform::ProcessSource& source) {
  try {
    (void)source.enableDebugPrivilege();
  } catch (...) {
    // Nothing is reported: without the privilege, other users' processes show fallback values.
  }
}

}  // namespace sampling
