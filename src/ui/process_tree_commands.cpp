// SPDX-License-Identifier: MIT
#include "ui/process_tree_commands.h"

#include <QAction>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/text_catalogue.h"
#include "base/text_ids.h"
#include "knowledge/block_list.h"
#include "sampling/process_tree.h"
#include "ui/main_window.h"
#include "ui/process_commands.h"
#include "ui/process_list_view.h"

namespace ui {
namespace {

// Ends the selected process together with everything below it in the process tree. Under the row
// lock, the selected row and its descendants are copied into Target values, the selected one
// always first. Critical processes are then sorted out, one question is asked, and each remaining
// target is handed to ProcessCommands. The copies matter because the lock is gone by the time of
// the question, when rows may change or vanish.
struct Target {
  knowledge::ListedProcess process;
  std::string name;
};

Target targetOf(const sampling::ProcessRecord& record) {
  return {{{record.processId, record.creationTime}, record.programName}, record.name};
}

}  // namespace

// The window becomes the QObject parent and so deletes this object.
ProcessTreeCommands::ProcessTreeCommands(MainWindow& window, ProcessCommands& ends)
    : QObject(&window), window_(window), ends_(ends) {
  setObjectName(QStringLiteral("ProcessTreeCommands"));
  QAction* action = &window_.command(Command::EndProcessTree);
  connect(action, &QAction::triggered, this, &ProcessTreeCommands::endProcessTree);
  action->setEnabled(true);
}

void ProcessTreeCommands::endProcessTree() {
  const sampling::ProcessRecord* selected = window_.processList()->selectedRecord();
  if (!selected) return;
  std::vector<Target> targets;
  {
    const sampling::ProcessList::ReadView rows = window_.rows().read();
    // The selection was read before the lock was taken, so the record is looked up again; an index
    // past the end means that it is no longer listed.
    const std::size_t root = rows.indexOf(selected);
    if (root >= rows.size()) return;
    targets.push_back(targetOf(rows.at(root)));
    const std::vector<std::size_t> parents =
        sampling::treeParents(sampling::treeEntries(rows.list()));
    for (std::size_t below : sampling::treeDescendants(parents, root)) {
      targets.push_back(targetOf(rows.at(below)));
    }
  }
  platform::ProcessSource& source = window_.backend().processes;
  const std::string subject = ProcessCommands::subjectOf(targets[0].name, targets[0].process);
  // A critical root stops the whole command before any question, its descendants included.
  if (source.isCritical(targets[0].process.identity)) {
    window_.showMessage(
        QString::fromStdString(base::lookupText(base::kTextProtectedNotEnded, subject))
            .replace(QStringLiteral("&&"), QStringLiteral("&")));
    return;
  }
  // Starts after the root, which was checked above and must stay at index 0. Only the critical
  // process itself is dropped; its own descendants remain targets.
  targets.erase(std::remove_if(targets.begin() + 1, targets.end(),
                               [&source](const Target& target) {
                                 return source.isCritical(target.process.identity);
                               }),
                targets.end());
  // A process without descendants is asked about as End Process asks, not as "its 0 ...".
  const std::size_t descendants = targets.size() - 1;
  const QString question = QString::fromStdString(
      descendants == 0 ? base::lookupText(base::kTextEndProcessQuestion, subject)
                       : base::lookupPlural(base::kTextEndProcessTreeQuestion,
                                            static_cast<std::int64_t>(descendants), subject,
                                            std::to_string(descendants)));
  if (!window_.askQuestion(question)) return;
  // Only what was read before the question is used: its loop may have let rows change.
  QStringList failures;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const Target& target = targets[i];
    // A failure does not stop the loop. Only the root, at index 0, is reported when it has already
    // gone; descendants may well end along with their parent.
    const QString failure =
        ends_.startEnding(target.process, ProcessCommands::subjectOf(target.name, target.process),
                          /*quietWhenGone=*/i > 0);
    if (!failure.isEmpty()) failures.append(failure);
  }
  if (!failures.isEmpty()) window_.showMessage(failures.join(QStringLiteral("\n\n")));
}

}  // namespace ui
