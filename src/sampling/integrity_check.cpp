// SPDX-License-Identifier: MIT
#include "sampling/integrity_check.h"

#include <array>
#include <set>
#include <vector>

#include "base/text_catalogue.h"
#include "base/text_ids.h"
#include "base/text_utils.h"
#include "sampling/proc_data.h"
#include "sampling/sampling_services.h"

namespace sampling {
namespace {

// Judges the executables behind the rows and writes findings, reasons and a pending mark into
// them. `IntegrityCheck::run` copies the row keys, gathers facts per process into `tracked_`,
// compares file contents within a byte budget, and then stores the results under the write lock.
// `integrityFindings` turns facts into bits, and `settle` applies it after the facts and again
// after a comparison. What one pass does not finish stays in `tracked_` for the next. `kFindings`
// gives the text functions their order, so column and reasons list findings alike.
struct FindingName {
  IntegrityFinding finding;
  const char* textId;
};

// The order of the column's text and of the reasons.
constexpr std::array<FindingName, 5> kFindings{{
    {kFindingDeleted, base::kTextFindingDeleted},
    {kFindingUnusualPlace, base::kTextFindingUnusualPlace},
    {kFindingImpostor, base::kTextFindingImpostor},
    {kFindingModified, base::kTextFindingModified},
    {kFindingUnreadableRoot, base::kTextFindingUnreadableRoot},
}};

constexpr std::string_view kDash = " \xE2\x80\x94 ";  // an em dash between blanks

std::string reasonOf(IntegrityFinding finding, const platform::ExecutableFacts& facts,
                     std::string_view exePath) {
  switch (finding) {
    case kFindingDeleted:
      return base::lookupText(base::kTextReasonDeleted);
    case kFindingUnusualPlace:
      // Anonymous memory has no folder to name, so it is tested before the folder's text is used.
      if (facts.anonymousMemory) return base::lookupText(base::kTextReasonAnonymousMemory);
      return base::lookupText(base::kTextReasonUnusualFolder, facts.unusualFolder);
    case kFindingImpostor:
      // The inner text, namesake path and package, becomes the first argument of the outer one;
      // the process's own path is the second.
      return base::lookupText(
          base::kTextReasonNamesake,
          base::lookupText(base::kTextReasonOfPackage, facts.namesakePath, facts.namesakePackage),
          exePath);
    case kFindingModified:
      return base::lookupText(base::kTextReasonModified, facts.package);
    case kFindingUnreadableRoot:
      return base::lookupText(base::kTextReasonUnreadableRoot);
  }
  return {};
}

}  // namespace

std::uint32_t integrityFindings(const platform::ExecutableFacts& facts, bool contentDiffers) {
  // A program run from anonymous memory is not reported as deleted: with both facts set and the
  // file inspected, the result has `kFindingUnusualPlace` and not `kFindingDeleted`.
  std::uint32_t findings = facts.deleted && !facts.anonymousMemory ? kFindingDeleted : 0u;
  // Without an inspection the remaining facts say nothing, so only the deletion and an unreadable
  // root can be reported.
  if (!facts.inspected) return facts.rootUnreadable ? findings | kFindingUnreadableRoot : findings;
  if (facts.anonymousMemory || !facts.unusualFolder.empty()) findings |= kFindingUnusualPlace;
  // A namesake counts only when package ownership could be determined; otherwise "not owned" would
  // merely mean "not known".
  if (facts.packagesKnown && !facts.packageOwned && !facts.anonymousMemory &&
      !facts.namesakePath.empty()) {
    findings |= kFindingImpostor;
  }
  if (facts.packageOwned && contentDiffers) findings |= kFindingModified;
  return findings;
}

std::string integrityText(std::uint32_t findings) {
  std::string text;
  for (const FindingName& name : kFindings) {
    if ((findings & name.finding) == 0) continue;
    if (!text.empty()) text += ", ";
    text += base::lookupText(name.textId);
  }
  return text;
}

// The pending word comes last: one finding gives "finding, pending", none gives the pending word
// alone.
std::string integrityText(std::uint32_t findings, bool pending) {
  std::string text = integrityText(findings);
  if (!pending) return text;
  if (!text.empty()) text += ", ";
  return text + base::lookupText(base::kTextIntegrityPending);
}

std::string integrityReason(std::uint32_t findings, const platform::ExecutableFacts& facts,
                            std::string_view exePath) {
  std::string text;
  for (const FindingName& name : kFindings) {
    if ((findings & name.finding) == 0) continue;
    if (!text.empty()) text += "; ";
    text += base::lookupText(name.textId);
    text += kDash;
    text += reasonOf(name.finding, facts, exePath);
  }
  return text;
}

bool IntegrityCheck::needsContent(const Tracked& tracked) {
  // A deleted file is not the package's any more, whatever its content: it says so already.
  return tracked.facts.inspected && tracked.facts.packageOwned && !tracked.facts.deleted;
}

void IntegrityCheck::settle(Tracked& tracked, const std::string& exePath) {
  // Final means that no comparison is outstanding. An inspected, packaged file that is not deleted
  // stays open until `contentDone`; an unpackaged one is final as soon as its facts are in.
  tracked.final = tracked.contentDone || !needsContent(tracked);
  const std::uint32_t findings = integrityFindings(tracked.facts, tracked.contentDiffers);
  // The reason is rebuilt only when the findings change or a finding has no reason yet, which
  // spares the text lookups on passes that bring nothing new.
  if (findings != tracked.findings || (findings != 0 && tracked.reason.empty())) {
    tracked.findings = findings;
    tracked.reason = integrityReason(findings, tracked.facts, exePath);
  }
}

void IntegrityCheck::setVisibleRows(std::vector<platform::ProcessIdentity> rows) {
  // `run` copies the list under the same mutex, so the visible rows may be replaced while a pass
  // is working.
  const std::lock_guard lock(visibleMutex_);
  visible_ = std::move(rows);
}

void IntegrityCheck::run(SamplingServices& s, const std::atomic<bool>& stop, PassReport& report) {
  platform::IntegritySource* source = s.files.integrity();
  // With no source there is nothing to wait for: the check counts as complete and the rows are
  // left untouched.
  if (source == nullptr) {
    complete_ = true;
    return;
  }

  struct RowKey {
    std::uint32_t processId;
    std::uint64_t creationTime;
    std::string exePath;
  };
  // Keys are copied so that the list's lock is not held during the slow file reads below.
  // `toCompare` points into this vector, so it must not change after the facts loop starts.
  std::vector<RowKey> rows;
  {
    const ProcessList::ReadView locked = s.rows.read();
    rows.reserve(locked.size());
    for (std::size_t i = 0; i < locked.size(); ++i) {
      const ProcessRecord& row = locked.at(i);
      if (row.processId != 0) rows.push_back({row.processId, row.creationTime, row.exePath});
    }
  }

  for (auto& [key, tracked] : tracked_) tracked.seen = false;
  // The deletion question is repeated only on every `kDeletedEvery`-th pass; other facts are kept
  // for as long as process and path stay the same.
  const bool askDeleted = ++passes_ % kDeletedEvery == 0;
  // The facts of every row first; the content comparisons after them, the small files first,
  // so that one large program does not hold back every other verdict.
  std::vector<std::pair<const RowKey*, Tracked*>> toCompare;
  for (const RowKey& row : rows) {
    if (stop.load()) break;
    try {
      const auto key = std::pair{row.processId, row.creationTime};
      auto it = tracked_.find(key);
      // The creation time in the key tells a reused process id apart; the path comparison catches
      // a process that now runs another executable. Either way facts and content start afresh.
      if (it == tracked_.end() || it->second.exePath != row.exePath) {
        Tracked fresh;
        fresh.exePath = row.exePath;
        fresh.facts = source->executableFacts(row.processId, row.exePath);
        it = tracked_.insert_or_assign(key, std::move(fresh)).first;
      } else if (askDeleted && !it->second.facts.deleted &&
                 source->processFileDeleted(row.processId)) {
        it->second.facts.deleted = true;
      }
      Tracked& tracked = it->second;
      // Set only after the source's calls succeeded. If one throws, an older entry stays unseen,
      // is dropped at the end of an unstopped pass, and is gathered anew next time.
      tracked.seen = true;
      if (!tracked.contentDone && needsContent(tracked)) toCompare.emplace_back(&row, &tracked);
      settle(tracked, row.exePath);
    } catch (...) {
      // The process stays pending and is asked again at the next step.
      report.addCurrentException(PassStep::IntegrityCheck);
    }
  }
  std::set<std::pair<std::uint32_t, std::uint64_t>> visible;
  {
    const std::lock_guard lock(visibleMutex_);
    for (const platform::ProcessIdentity& row : visible_) {
      visible.emplace(row.processId, row.creationTime);
    }
  }
  // The programs the user looks at first, so that their verdicts come before the rest.
  const auto offScreen = [&visible](const RowKey* row) {
    return visible.count(std::pair{row->processId, row->creationTime}) == 0;
  };
  // Visible rows come first, then smaller files: a visible 40 MB program precedes an off-screen
  // one of 1 MB. Equal sizes keep the list's order.
  std::stable_sort(toCompare.begin(), toCompare.end(), [&](const auto& a, const auto& b) {
    const bool aOff = offScreen(a.first);
    const bool bOff = offScreen(b.first);
    if (aOff != bOff) return !aOff;
    return a.second->facts.size < b.second->facts.size;
  });
  std::uint64_t budget = kBytesPerPass;
  for (const auto& [row, tracked] : toCompare) {
    if (stop.load() || budget == 0) break;
    try {
      const platform::ContentCheck content =
          source->checkContent(row->processId, row->exePath, budget);
      // A postponed comparison leaves `contentDone` unset, so the process is queued again on the
      // next pass and its row stays pending.
      if (content != platform::ContentCheck::Postponed) {
        tracked->contentDone = true;
        tracked->contentDiffers = content == platform::ContentCheck::Differs;
      }
      settle(*tracked, row->exePath);
    } catch (...) {
      report.addCurrentException(PassStep::IntegrityCheck);
    }
  }
  const bool stopped = stop.load();
  // A stopped pass did not reach every row, so an unseen entry may still belong to a living
  // process; pruning then would throw away finished comparisons.
  if (!stopped) std::erase_if(tracked_, [](const auto& item) { return !item.second.seen; });

  bool complete = !stopped;
  // The list may have changed since the keys were copied, so rows are matched again by id,
  // creation time and path. A row added meanwhile has no entry and is marked pending.
  ProcessList::WriteView locked = s.rows.write();
  for (std::size_t i = 0; i < locked.size(); ++i) {
    ProcessRecord& row = locked.at(i);
    if (row.processId == 0) continue;
    const auto it = tracked_.find(std::pair{row.processId, row.creationTime});
    // A row that this step did not come to (stopped, or its facts failed) has no verdict yet.
    const bool known = it != tracked_.end() && it->second.exePath == row.exePath;
    row.integrityPending = !known || !it->second.final;
    if (row.integrityPending) complete = false;
    // Findings are stored even while a comparison is outstanding, so a row can show an unusual
    // place and still be pending.
    if (known && row.integrity != it->second.findings) {
      row.integrity = it->second.findings;
      row.integrityReason = it->second.reason;
    }
  }
  complete_ = complete;
}

}  // namespace sampling
