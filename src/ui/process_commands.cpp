// SPDX-License-Identifier: MIT
#include "ui/process_commands.h"
#include "base/text_ids.h"

#include <QAction>
#include <QDir>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <array>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/environment.h"
#include "base/text_catalogue.h"
#include "base/text_utils.h"
#include "sampling/proc_data.h"
#include "ui/action_messages.h"
#include "ui/block_list_dialog.h"
#include "ui/main_window.h"
#include "ui/outside_text.h"
#include "ui/platform_texts.h"
#include "ui/process_list_model.h"
#include "ui/process_list_view.h"
#include "ui/ui_text.h"

#ifndef TM_PROCESS_LIBRARY_ADDRESS
#error "TM_PROCESS_LIBRARY_ADDRESS (the default process-library address) comes from the build"
#endif

namespace ui {

namespace {

constexpr int kEnforcementIntervalMs = 1000;

struct PriorityCommand {
  Command id;
  platform::PriorityClass priority;
};

// In menu order.
constexpr std::array<PriorityCommand, 6> kPriorityCommands = {{
    {Command::PriorityRealtime, platform::PriorityClass::RealTime},
    {Command::PriorityHigh, platform::PriorityClass::High},
    {Command::PriorityAboveNormal, platform::PriorityClass::AboveNormal},
    {Command::PriorityNormal, platform::PriorityClass::Normal},
    {Command::PriorityBelowNormal, platform::PriorityClass::BelowNormal},
    {Command::PriorityLow, platform::PriorityClass::Idle},
}};

// The class whose command is checked for a row's base priority. Normal takes every base that no
// other class claims (the idle task's 0 among them), so exactly one command is checked.
platform::PriorityClass checkedClass(std::int32_t priorityBase) {
  switch (priorityBase) {
    case 24:
      return platform::PriorityClass::RealTime;
    case 13:
      return platform::PriorityClass::High;
    case 10:
      return platform::PriorityClass::AboveNormal;
    case 6:
      return platform::PriorityClass::BelowNormal;
    case 4:
      return platform::PriorityClass::Idle;
    default:
      return platform::PriorityClass::Normal;
  }
}

// The caption of a priority class, as its menu item shows it.
const char* priorityCaption(platform::PriorityClass priority) {
  switch (priority) {
    case platform::PriorityClass::RealTime:
      return base::kTextPriorityRealtime;
    case platform::PriorityClass::High:
      return base::kTextPriorityHigh;
    case platform::PriorityClass::AboveNormal:
      return base::kTextPriorityAboveNormal;
    case platform::PriorityClass::Normal:
      return base::kTextPriorityNormal;
    case platform::PriorityClass::BelowNormal:
      return base::kTextPriorityBelowNormal;
    case platform::PriorityClass::Idle:
      return base::kTextPriorityLow;
  }
  return base::kTextPriorityNormal;
}

}  // namespace

// The texts of the messages about actions on processes (declared in ui/action_messages.h, for
// the other commands that act on processes).

// A text of the catalogue with its placeholders filled, as plain text: the catalogue doubles
// every "&" for captions with mnemonics, and undoing that from the left restores each one.
namespace {
// The catalogue's text with its doubled "&" undone.
std::string undoubled(const std::string& doubled) {
  std::string plain;
  plain.reserve(doubled.size());
  for (std::size_t i = 0; i < doubled.size(); ++i) {
    plain += doubled[i];
    if (doubled[i] == '&' && i + 1 < doubled.size() && doubled[i + 1] == '&') ++i;
  }
  return plain;
}
}  // namespace

std::string plainText(const char* id, std::string_view first, std::string_view second) {
  return undoubled(base::lookupText(id, first, second));
}

std::string plainPluralText(const char* id, std::int64_t count, std::string_view first,
                            std::string_view second) {
  return undoubled(base::lookupPlural(id, count, first, second));
}

// Why the system refused, in the user's words. `changingPriority`: a refusal on the user's own
// process can only be of a raise, which needs a privilege.
std::string refusalReason(const platform::ProcessActionResult& result, bool changingPriority) {
  using Result = platform::ProcessActionResult;
  switch (result.status) {
    case Result::Gone:
      return plainText(base::kTextAlreadyEnded);
    case Result::Replaced:
      return plainText(base::kTextIdReused);
    case Result::AccessDenied:
      if (result.ownProcess) {
        return plainText(changingPriority ? base::kTextNotPermittedRaise : base::kTextNotPermitted);
      }
      return result.owner.empty() ? plainText(base::kTextNotPermittedOtherUser)
                                  : plainText(base::kTextNotPermittedOwner, result.owner);
    case Result::Done:
    case Result::Failed:
      break;
  }
  if (result.systemError != 0) {
    return plainText(base::kTextSystemRefused, std::strerror(result.systemError));
  }
  return plainText(base::kTextSystemRefusedBare);
}

// What failed (`heading`, naming the process) and why, as one message.
QString failureMessage(const char* heading, const std::string& subject,
                       const platform::ProcessActionResult& result, bool changingPriority) {
  return QString::fromStdString(plainText(heading, subject) + "\n\n" +
                                refusalReason(result, changingPriority));
}

// The process as the questions and messages name it: "Editor (gedit) with the process id 42".
// Names come from processes and windows: their direction controls are shown, never obeyed.
std::string visibleSubject(std::string_view name, std::string_view exeName) {
  return visibleText(knowledge::questionSubject(name, exeName)).toStdString();
}

std::string processSubject(std::string_view name, const knowledge::ListedProcess& process) {
  return plainText(base::kTextProcessWithId, visibleSubject(name, process.programName),
                   std::to_string(process.identity.processId));
}

namespace {
// A message with `subject` (a path or a name from outside) in it, as plain text.
QString messageText(const char* id, const QString& subject) {
  return QString::fromStdString(plainText(id, visibleText(subject).toStdString()));
}

// A usable base address: http or https with a host.
bool isLibraryAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

}  // namespace

QString processLibraryAddress(platform::Registry& registry) {
  try {
    if (auto key = registry.openKey(platform::Hive::CurrentUser, base::kToolKey, false)) {
      if (const auto stored = key->readString(kProcessLibraryValue)) {
        const QString address = QString::fromStdString(*stored).trimmed();
        if (isLibraryAddress(QUrl(address, QUrl::StrictMode))) return address;
      }
    }
  } catch (const std::exception&) {
    // An unreadable store leaves the default; the lookup reports nothing either way.
  }
  return QStringLiteral(TM_PROCESS_LIBRARY_ADDRESS);
}

QUrl processLibraryPage(const QString& baseAddress, const QString& fileName) {
  QUrl page(baseAddress, QUrl::StrictMode);
  if (!isLibraryAddress(page) || fileName.isEmpty()) return {};
  QString path = page.path(QUrl::FullyEncoded);
  while (path.endsWith('/')) path.chop(1);
  // Encoded by hand so that the name is one segment whatever it holds; the path is then taken
  // as already encoded.
  path += QStringLiteral("/processlibrary/process/") +
          QString::fromLatin1(QUrl::toPercentEncoding(fileName)) + QStringLiteral(".html");
  page.setPath(path, QUrl::StrictMode);
  page.setQuery(QString());
  page.setFragment(QString());
  return page.isValid() ? page : QUrl();
}

std::string ProcessCommands::subjectOf(std::string_view name,
                                       const knowledge::ListedProcess& process) {
  return processSubject(name, process);
}

ProcessCommands::ProcessCommands(MainWindow& window) : QObject(&window), window_(window) {
  setObjectName("ProcessCommands");
  const auto wire = [this](Command command, void (ProcessCommands::*handler)()) {
    QAction* action = &window_.command(command);
    connect(action, &QAction::triggered, this, handler);
    action->setEnabled(true);
  };
  wire(Command::EndProcess, &ProcessCommands::endProcess);
  wire(Command::BlockProcess, &ProcessCommands::blockProcess);
  wire(Command::BlockList, &ProcessCommands::showBlockList);
  wire(Command::Properties, &ProcessCommands::showProperties);
  wire(Command::WebLookup, &ProcessCommands::lookUpOnWeb);
  for (const PriorityCommand& command : kPriorityCommands) {
    QAction* action = &window_.command(command.id);
    const platform::PriorityClass priority = command.priority;
    connect(action, &QAction::triggered, this,
            [this, action, priority] { changePriority(action, priority); });
    action->setEnabled(true);
  }
  connect(&window_, &MainWindow::selectedRecordChanged, this,
          &ProcessCommands::updatePriorityChecks);
  connect(&window_, &MainWindow::passEnded, this, &ProcessCommands::updatePriorityChecks);
  updatePriorityChecks();

  blockTimer_ = new QTimer(this);
  blockTimer_->setObjectName("blockTimer");
  blockTimer_->setInterval(kEnforcementIntervalMs);
  connect(blockTimer_, &QTimer::timeout, this, &ProcessCommands::onBlockTimer);
  blockTimer_->start();
}

std::optional<ProcessCommands::SelectedProcess> ProcessCommands::selectedProcess() const {
  const sampling::ProcessRecord* record = window_.processList()->selectedRecord();
  if (!record) return std::nullopt;
  const auto locked = window_.rows().read();
  return SelectedProcess{{{record->processId, record->creationTime}, record->programName},
                         record->name,
                         record->programPath,
                         record->priorityBase};
}

void ProcessCommands::endProcess() {
  const auto selected = selectedProcess();
  if (!selected) return;
  platform::ProcessSource& source = window_.backend().processes;
  const std::string subject = processSubject(selected->name, selected->process);
  if (source.isCritical(selected->process.identity)) {
    window_.showMessage(QString::fromStdString(plainText(base::kTextProtectedNotEnded, subject)));
    return;
  }
  if (!window_.askQuestion(
          QString::fromStdString(plainText(base::kTextEndProcessQuestion, subject))))
    return;
  // The question's loop may have let a pass change or delete the row: only what was read
  // before it is used.
  const QString failure = startEnding(selected->process, subject);
  if (!failure.isEmpty()) window_.showMessage(failure);
}

QString ProcessCommands::startEnding(const knowledge::ListedProcess& process,
                                     const std::string& subject, bool quietWhenGone) {
  const auto result = knowledge::endListedProcess(process, window_.backend().processes,
                                                  platform::TerminateMode::Gentle);
  if (!result) return QString::fromStdString(plainText(base::kTextProtectedNotEnded, subject));
  using Result = platform::ProcessActionResult;
  if (*result == Result::Done) {
    QTimer::singleShot(endGracePeriodMs_, this,
                       [this, process, subject] { finishEnding(process, subject); });
    return {};
  }
  if (quietWhenGone && (*result == Result::Gone || *result == Result::Replaced)) return {};
  return failureMessage(base::kTextNotEnded, subject, *result, false);
}

void ProcessCommands::finishEnding(const knowledge::ListedProcess& process,
                                   const std::string& subject) {
  // The identity is checked again: a process that ended, even one whose id was reused since,
  // answers Gone or Replaced and is left alone.
  const auto result = knowledge::endListedProcess(process, window_.backend().processes,
                                                  platform::TerminateMode::Immediate);
  if (!result) return;
  using Result = platform::ProcessActionResult;
  if (result->status == Result::AccessDenied || result->status == Result::Failed) {
    window_.showMessage(failureMessage(base::kTextNotEnded, subject, *result, false));
  }
}

void ProcessCommands::blockProcess() {
  const auto selected = selectedProcess();
  if (!selected) return;
  if (window_.backend().processes.isCritical(selected->process.identity)) {
    window_.showMessage(QString::fromStdString(plainText(
        base::kTextProtectedNotBlocked, processSubject(selected->name, selected->process))));
    return;
  }
  const std::string& programName = selected->process.programName;
  const std::string subject = visibleSubject(selected->name, programName);
  if (!window_.askQuestion(QString::fromStdString(plainText(base::kTextBlockQuestion, subject))))
    return;
  // A name that reaches further than the chosen process is asked about once more, with No
  // for an answer unless the user chooses Yes: as root, a blocked shell ends every terminal's.
  const monitor::BlockAssessment reach = window_.monitor().assessBlock(programName);
  const char* second = nullptr;
  switch (reach.risk) {
    case monitor::BlockRisk::Ordinary:
      break;
    case monitor::BlockRisk::Shared:
      second = base::kTextBlockSharedQuestion;
      break;
    case monitor::BlockRisk::Interpreter:
      second = base::kTextBlockInterpreterQuestion;
      break;
    case monitor::BlockRisk::Shell:
      second = base::kTextBlockShellQuestion;
      break;
  }
  if (second != nullptr) {
    const QString question =
        QString::fromStdString(plainText(second, subject, std::to_string(reach.endedNow)));
    if (!window_.askQuestion(question, true)) return;
  }
  knowledge::blockName(window_.lists(), programName);
}

void ProcessCommands::showBlockList() {
  BlockListDialog dialog(window_.lists(), &window_);
  dialog.exec();
}

void ProcessCommands::changePriority(QAction* command, platform::PriorityClass priority) {
  // The trigger has already toggled the check mark; every path that changes nothing puts it
  // back.
  const auto putMarkBack = [command] { command->setChecked(!command->isChecked()); };
  const auto selected = selectedProcess();
  if (!selected) {
    putMarkBack();
    return;
  }
  const std::string subject = processSubject(selected->name, selected->process);
  const QString question = QString::fromStdString(
      plainText(base::kTextChangePriorityQuestion, subject, plainText(priorityCaption(priority))));
  if (!window_.askQuestion(question)) {
    putMarkBack();
    return;
  }
  const platform::ProcessActionResult result =
      window_.backend().processes.setPriorityClass(selected->process.identity, priority);
  if (result != platform::ProcessActionResult::Done) {
    putMarkBack();
    window_.showMessage(failureMessage(base::kTextPriorityNotChanged, subject, result, true));
    return;
  }
  // A click on the item that was checked unchecks it, yet its class is the one now set. The
  // other marks move when the next pass reads the new base priority.
  command->setChecked(true);
}

void ProcessCommands::updatePriorityChecks() {
  const auto selected = selectedProcess();
  if (!selected) return;
  const platform::PriorityClass checked = checkedClass(selected->priorityBase);
  for (const PriorityCommand& command : kPriorityCommands) {
    window_.command(command.id).setChecked(command.priority == checked);
  }
}

void ProcessCommands::showProperties() {
  const auto selected = selectedProcess();
  if (!selected) return;
  const QString programPath = QString::fromStdString(selected->programPath);
  if (!QDir::isAbsolutePath(programPath)) {
    window_.showMessage(messageText(base::kTextNoProgramFile, programPath));
    return;
  }
  // The answer may come after the window has gone.
  const QPointer<MainWindow> window(&window_);
  window_.backend().desktop.showProperties(
      selected->programPath, [window, programPath](const platform::DesktopResult& result) {
        if (result.ok || !window) return;
        QString message = messageText(kNoPropertiesTextId, programPath);
        if (!result.reason.empty()) message += "\n" + QString::fromStdString(result.reason);
        window->showMessage(message);
      });
}

void ProcessCommands::lookUpOnWeb() {
  const auto selected = selectedProcess();
  if (!selected) return;
  const QUrl page = processLibraryPage(processLibraryAddress(window_.backend().registry),
                                       QString::fromStdString(selected->process.programName));
  if (!page.isValid()) return;
  const platform::DesktopResult opened =
      window_.backend().desktop.open(page.toString(QUrl::FullyEncoded).toStdString());
  if (!opened.ok) {
    window_.showMessage(openFailureText(visibleText(page.toDisplayString()), opened.reason));
  }
}

void ProcessCommands::onBlockTimer() {
  // Stopped while it works, so that a slow end of a process never lets ticks pile up.
  blockTimer_->stop();
  window_.monitor().enforceBlockedNames();
  blockTimer_->start();
}

}  // namespace ui
