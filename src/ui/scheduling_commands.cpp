// SPDX-License-Identifier: MIT
#include "ui/scheduling_commands.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cstddef>

#include "base/text_ids.h"
#include "sampling/proc_data.h"
#include "ui/action_messages.h"
#include "ui/main_window.h"
#include "ui/menu_mnemonics.h"
#include "ui/outside_text.h"
#include "ui/process_list_view.h"
#include "ui/ui_text.h"

namespace ui {

namespace {

using platform::IoClass;
using platform::IoPriority;

struct IoPriorityCommand {
  Command id;
  IoPriority priority;
  const char* caption;
};

// In the order of their menu. Normal gives a process back to the system's default, under which
// its I/O priority follows its processor priority.
constexpr std::array<IoPriorityCommand, 5> kIoPriorityCommands = {{
    {Command::IoPriorityRealtime, {IoClass::RealTime, 4}, base::kTextIoPriorityRealtime},
    {Command::IoPriorityHigh, {IoClass::BestEffort, 0}, base::kTextIoPriorityHigh},
    {Command::IoPriorityNormal, {IoClass::None, 4}, base::kTextIoPriorityNormal},
    {Command::IoPriorityLow, {IoClass::BestEffort, 7}, base::kTextIoPriorityLow},
    {Command::IoPriorityIdle, {IoClass::Idle, 7}, base::kTextIoPriorityIdle},
}};

}  // namespace

std::string processorListText(const platform::ProcessorSet& processors) {
  std::string text;
  std::size_t cpu = 0;
  while (cpu < processors.size()) {
    if (!processors[cpu]) {
      ++cpu;
      continue;
    }
    std::size_t last = cpu;
    while (last + 1 < processors.size() && processors[last + 1]) ++last;
    if (!text.empty()) text += ", ";
    text += std::to_string(cpu);
    if (last >= cpu + 2) {
      text += "-" + std::to_string(last);
    } else if (last == cpu + 1) {
      text += ", " + std::to_string(last);
    }
    cpu = last + 1;
  }
  return text;
}

IoPriority ioPriorityOfCommand(int level) {
  return kIoPriorityCommands.at(static_cast<std::size_t>(level)).priority;
}

int ioPriorityCommandOf(const IoPriority& priority) {
  switch (priority.ioClass) {
    case IoClass::RealTime:
      return 0;
    case IoClass::Idle:
      return 4;
    case IoClass::None:
      return 2;
    case IoClass::BestEffort:
      break;
  }
  // Levels 0-2 are served ahead of the default 4, 6-7 after it.
  if (priority.level <= 2) return 1;
  if (priority.level >= 6) return 3;
  return 2;
}

AffinityDialog::AffinityDialog(const platform::ProcessorSet& current, const QString& subject,
                               QWidget* parent)
    : QDialog(parent) {
  setObjectName("affinityDialog");
  setWindowTitle(plainUiText(base::kTextAffinityTitle));
  auto* layout = new QVBoxLayout(this);
  auto* prompt = new QLabel(
      QString::fromStdString(plainText(base::kTextAffinityPrompt, subject.toStdString())), this);
  prompt->setTextFormat(Qt::PlainText);
  prompt->setWordWrap(true);
  layout->addWidget(prompt);

  QSet<QChar> taken;
  all_ = new QCheckBox(withMnemonic(uiText(base::kTextAllProcessors), 'a', taken), this);
  all_->setObjectName("allProcessors");
  layout->addWidget(all_);
  auto* grid = new QGridLayout;
  // Columns of eight, so that a machine of many processors stays on the screen.
  const int rows = 8;
  for (std::size_t cpu = 0; cpu < current.size(); ++cpu) {
    auto* box = new QCheckBox(
        QString::fromStdString(plainText(base::kTextProcessorNumber, std::to_string(cpu))), this);
    box->setObjectName(QStringLiteral("processor%1").arg(cpu));
    box->setChecked(current[cpu]);
    grid->addWidget(box, static_cast<int>(cpu) % rows, static_cast<int>(cpu) / rows);
    connect(box, &QCheckBox::toggled, this, &AffinityDialog::update);
    processors_.push_back(box);
  }
  layout->addLayout(grid);
  hint_ = new QLabel(plainUiText(base::kTextNoProcessorChosen), this);
  hint_->setObjectName("affinityHint");
  layout->addWidget(hint_);
  buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons_->button(QDialogButtonBox::Ok)->setText(plainUiText(base::kTextOk));
  buttons_->button(QDialogButtonBox::Cancel)->setText(plainUiText(base::kTextCancel));
  layout->addWidget(buttons_);
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(all_, &QCheckBox::clicked, this, [this](bool checked) {
    for (QCheckBox* box : processors_) {
      const QSignalBlocker quiet(box);
      box->setChecked(checked);
    }
    update();
  });
  update();
}

platform::ProcessorSet AffinityDialog::chosen() const {
  platform::ProcessorSet set;
  for (const QCheckBox* box : processors_) set.push_back(box->isChecked());
  return set;
}

void AffinityDialog::update() {
  const auto checked = std::count_if(processors_.begin(), processors_.end(),
                                     [](const QCheckBox* box) { return box->isChecked(); });
  {
    const QSignalBlocker quiet(all_);
    all_->setChecked(checked == static_cast<std::ptrdiff_t>(processors_.size()));
  }
  hint_->setVisible(checked == 0);
  buttons_->button(QDialogButtonBox::Ok)->setEnabled(checked > 0);
}

SchedulingCommands::SchedulingCommands(MainWindow& window) : QObject(&window), window_(window) {
  setObjectName("schedulingCommands");
  chooser_ = [this](const platform::ProcessorSet& current,
                    const QString& subject) -> std::optional<platform::ProcessorSet> {
    AffinityDialog dialog(current, subject, &window_);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.chosen();
  };
  connect(&window_.command(Command::SetAffinity), &QAction::triggered, this,
          &SchedulingCommands::setAffinity);
  for (std::size_t level = 0; level < kIoPriorityCommands.size(); ++level) {
    QAction* action = &window_.command(kIoPriorityCommands[level].id);
    connect(action, &QAction::triggered, this,
            [this, action, level] { changeIoPriority(action, static_cast<int>(level)); });
  }
  connect(&window_, &MainWindow::selectedRecordChanged, this,
          &SchedulingCommands::updateIoPriorityChecks);
  connect(&window_, &MainWindow::passEnded, this, &SchedulingCommands::updateIoPriorityChecks);
  updateIoPriorityChecks();
}

std::optional<SchedulingCommands::SelectedProcess> SchedulingCommands::selectedProcess() const {
  const sampling::ProcessRecord* record = window_.processList()->selectedRecord();
  if (!record) return std::nullopt;
  const auto locked = window_.rows().read();
  return SelectedProcess{{{record->processId, record->creationTime}, record->programName},
                         record->name};
}

void SchedulingCommands::setAffinity() {
  const auto selected = selectedProcess();
  if (!selected) return;
  platform::ProcessSource& source = window_.backend().processes;
  const std::string subject = processSubject(selected->name, selected->process);
  const auto current = source.affinity(selected->process.identity.processId);
  if (!current || current->empty()) {
    window_.showMessage(QString::fromStdString(plainText(base::kTextAffinityNotChanged, subject)) +
                        "\n" + plainUiText(base::kTextAffinityUnreadable));
    return;
  }
  const auto chosen = chooser_(*current, QString::fromStdString(subject));
  if (!chosen || *chosen == *current) return;
  // The dialog's and the question's loops may have let a pass change or delete the row: only
  // the identity read before them is used.
  const QString question = QString::fromStdString(
      plainText(base::kTextAffinityQuestion, subject, processorListText(*chosen)));
  if (!window_.askQuestion(question)) return;
  const platform::ProcessActionResult result =
      source.setAffinity(selected->process.identity, *chosen);
  if (result != platform::ProcessActionResult::Done) {
    window_.showMessage(failureMessage(base::kTextAffinityNotChanged, subject, result, false));
  }
}

void SchedulingCommands::changeIoPriority(QAction* command, int level) {
  // The trigger has already toggled the check mark; every path that changes nothing puts it
  // back, and a change sets the marks from what the system then tells.
  const auto putMarksBack = [this] { updateIoPriorityChecks(); };
  const auto selected = selectedProcess();
  if (!selected) {
    command->setChecked(false);
    return;
  }
  const IoPriorityCommand& chosen = kIoPriorityCommands.at(static_cast<std::size_t>(level));
  const std::string subject = processSubject(selected->name, selected->process);
  const QString question = QString::fromStdString(
      plainText(base::kTextIoPriorityQuestion, subject, plainText(chosen.caption)));
  if (!window_.askQuestion(question)) {
    putMarksBack();
    return;
  }
  const platform::ProcessActionResult result =
      window_.backend().processes.setIoPriority(selected->process.identity, chosen.priority);
  putMarksBack();
  if (result != platform::ProcessActionResult::Done) {
    window_.showMessage(failureMessage(base::kTextIoPriorityNotChanged, subject, result, true));
  }
}

void SchedulingCommands::updateIoPriorityChecks() {
  const auto selected = selectedProcess();
  std::optional<IoPriority> priority;
  if (selected) {
    priority = window_.backend().processes.ioPriority(selected->process.identity.processId);
  }
  window_.command(Command::SetAffinity).setEnabled(selected.has_value());
  const int checked = priority ? ioPriorityCommandOf(*priority) : -1;
  for (std::size_t level = 0; level < kIoPriorityCommands.size(); ++level) {
    QAction& action = window_.command(kIoPriorityCommands[level].id);
    action.setChecked(static_cast<int>(level) == checked);
    // Off for a process whose I/O priority the system does not tell: there is nothing to mark.
    action.setEnabled(priority.has_value());
  }
}

}  // namespace ui
