// SPDX-License-Identifier: MIT
#include "knowledge/block_list.h"

#include <algorithm>
#include <unordered_set>

#include "base/text_utils.h"

namespace knowledge {

// Decides which listed processes the block list ends, and ends them through the process source.
// enforceBlockedNames() is the periodic step: it takes the choice of processesToEnd() and
// terminates each one, while endListedProcess() serves a single process picked by the user. Both
// paths ask whether a process is critical before ending it, and both address it by identity rather
// than by id alone.
std::string questionSubject(std::string_view displayName, std::string_view programName) {
  std::string subject(displayName);
  subject += " (";
  subject += programName;
  subject += ')';
  return subject;
}

bool isBlocked(const SharedNameLists& lists, std::string_view programName) {
  return std::any_of(
      lists.blockedNames.begin(), lists.blockedNames.end(),
      [programName](const std::string& name) { return base::equalsNoCase(name, programName); });
}

void blockName(SharedNameLists& lists, std::string_view programName) {
  lists.blockedNames.emplace_back(programName);
}

std::optional<platform::ProcessActionResult> endListedProcess(const ListedProcess& process,
                                                              platform::ProcessSource& source,
                                                              platform::TerminateMode mode) {
  // Empty means that no attempt was made, which callers can tell from an attempt that failed.
  if (source.isCritical(process.identity)) return std::nullopt;
  return source.terminate(process.identity, mode);
}

std::vector<ListedProcess> processesToEnd(const SharedNameLists& lists,
                                          const std::vector<ListedProcess>& listed,
                                          platform::ProcessSource& source) {
  std::vector<ListedProcess> chosen;
  if (lists.blockedNames.empty()) return chosen;
  // Folded once per step: the step runs every second over every row.
  std::unordered_set<std::string> blocked;
  // The lookup below must fold names the same way. Duplicates collapse here: "Editor" and "EDITOR"
  // leave one entry.
  for (const std::string& name : lists.blockedNames) blocked.insert(base::asciiLower(name));
  std::optional<std::vector<platform::ProcessIdentity>> lineage;
  const auto ownsTheTool = [&](const platform::ProcessIdentity& identity) {
    // Asked at most once per call; even an empty answer fills the optional and is not asked for
    // again.
    if (!lineage) lineage = source.ownLineage();
    return std::any_of(lineage->begin(), lineage->end(), [&](const platform::ProcessIdentity& own) {
      // The id alone is not enough, since the system may give it to a new process; the creation
      // time tells them apart.
      return own.processId == identity.processId && own.creationTime == identity.creationTime;
    });
  };
  for (const ListedProcess& process : listed) {
    // The name first: only the few rows of blocked names cost the backend a question.
    if (blocked.count(base::asciiLower(process.programName)) != 0 &&
        !source.isCritical(process.identity) && !ownsTheTool(process.identity)) {
      chosen.push_back(process);
    }
  }
  return chosen;
}

std::vector<ListedProcess> enforceBlockedNames(const SharedNameLists& lists,
                                               const std::vector<ListedProcess>& listed,
                                               platform::ProcessSource& source) {
  std::vector<ListedProcess> ended;
  // The choice is complete before the first process is ended, so no ending changes it midway.
  for (const ListedProcess& process : processesToEnd(lists, listed, source)) {
    if (source.terminate(process.identity, platform::TerminateMode::Immediate).status ==
        platform::ProcessActionResult::Done) {
      ended.push_back(process);
    }
  }
  return ended;
}

}  // namespace knowledge
