// SPDX-License-Identifier: MIT
#include "ui/commands.h"

#include <array>
#include <cstddef>

#include "base/text_ids.h"

namespace ui {

namespace {

constexpr CommandKeys standardKey(QKeySequence::StandardKey key) { return {key}; }

constexpr CommandKeys ownKeys(QKeyCombination first, QKeyCombination second = Qt::Key_unknown) {
  return {QKeySequence::UnknownKey, first, second};
}

constexpr CommandKeys kNoKeys;
constexpr std::optional<CommandPictureId> kNoPicture;

using enum Command;

// In the order of `Command`: the command, its object name, caption, letter, keys, picture, and
// whether it is checkable and enabled at first. The desktop's usual keys: Delete asks its question
// as End Process always does.
constexpr std::array<CommandInfo, kCommandCount> kCommands = {{
    {NewTask, "newTaskCommand", base::kTextNewTask, 'n', kNoKeys, kNoPicture, false, false},
    {SessionMenu, "sessionMenuCommand", nullptr, 's', kNoKeys, kNoPicture, false, true},
    {Restart, "restartCommand", base::kTextRestartComputer, 'r', kNoKeys, kNoPicture, false, false},
    {ShutDown, "shutDownCommand", base::kTextShutDownComputer, 's', kNoKeys, kNoPicture, false,
     false},
    {ReplaceTaskManager, "replaceTaskManagerCommand", base::kTextReplaceTaskManager, 'r', kNoKeys,
     kNoPicture, true, false},
    {Exit, "exitCommand", base::kTextExit, 'x', standardKey(QKeySequence::Quit), kNoPicture, false,
     true},
    {EndProcess, "endProcessCommand", base::kTextEndProcess, 'e', standardKey(QKeySequence::Delete),
     CommandPictureId::Stop, false, false},
    {EndProcessTree, "endProcessTreeCommand", base::kTextEndProcessTree, 't', kNoKeys, kNoPicture,
     false, false},
    {Suspend, "suspendCommand", base::kTextSuspend, 's', kNoKeys, kNoPicture, false, false},
    {Resume, "resumeCommand", base::kTextResume, 'm', kNoKeys, kNoPicture, false, false},
    {Find, "findCommand", base::kTextFind, 'f', standardKey(QKeySequence::Find), kNoPicture, false,
     false},
    {FindOpenFile, "findOpenFileCommand", base::kTextFindOpenFile, 'o',
     ownKeys(Qt::CTRL | Qt::SHIFT | Qt::Key_F), kNoPicture, false, false},
    {TreeView, "treeViewCommand", base::kTextTreeView, 't', kNoKeys, kNoPicture, true, false},
    {OnlyFlagged, "onlyFlaggedCommand", base::kTextOnlyFlagged, 'o', kNoKeys, kNoPicture, true,
     false},
    {BlockProcess, "blockProcessCommand", base::kTextBlockProcess, 'b', kNoKeys,
     CommandPictureId::Block, false, false},
    {BlockList, "blockListCommand", base::kTextBlockList, 'l', kNoKeys, kNoPicture, false, false},
    {SetPriority, "setPriorityCommand", base::kTextSetPriority, 'p', kNoKeys, kNoPicture, false,
     true},
    {PriorityRealtime, "priorityRealtimeCommand", base::kTextPriorityRealtime, 'r', kNoKeys,
     kNoPicture, true, false},
    {PriorityHigh, "priorityHighCommand", base::kTextPriorityHigh, 'h', kNoKeys, kNoPicture, true,
     false},
    {PriorityAboveNormal, "priorityAboveNormalCommand", base::kTextPriorityAboveNormal, 'a',
     kNoKeys, kNoPicture, true, false},
    {PriorityNormal, "priorityNormalCommand", base::kTextPriorityNormal, 'n', kNoKeys, kNoPicture,
     true, false},
    {PriorityBelowNormal, "priorityBelowNormalCommand", base::kTextPriorityBelowNormal, 'b',
     kNoKeys, kNoPicture, true, false},
    {PriorityLow, "priorityLowCommand", base::kTextPriorityLow, 'l', kNoKeys, kNoPicture, true,
     false},
    {WebLookup, "webLookupCommand", base::kTextWebLookup, 'g', kNoKeys, CommandPictureId::WebLookup,
     false, false},
    {Comment, "commentCommand", base::kTextCommentIt, 'c', kNoKeys, kNoPicture, false, false},
    {Properties, "propertiesCommand", base::kTextProperties, 'r',
     ownKeys(Qt::ALT | Qt::Key_Return, Qt::ALT | Qt::Key_Enter), CommandPictureId::Properties,
     false, false},
    {ShowDetails, "showDetailsCommand", base::kTextShowDetails, 'd', kNoKeys,
     CommandPictureId::Details, false, false},
    // Hidden, yet it holds its letter: "i" stays free for the PID column.
    {InfoPanel, "infoPanelCommand", "", 'f', kNoKeys, kNoPicture, true, true},
    {AlwaysOnTop, "alwaysOnTopCommand", base::kTextAlwaysOnTop, 'a', kNoKeys, kNoPicture, true,
     true},
    {HelpContents, "helpContentsCommand", base::kTextHelpContents, 'h',
     standardKey(QKeySequence::HelpContents), CommandPictureId::Help, false, false},
    {HomePage, "homePageCommand", base::kTextHomePage, 'p', kNoKeys, kNoPicture, false, false},
    {About, "aboutCommand", base::kTextAbout, 'a', kNoKeys, kNoPicture, false, false},
    {Refresh, "refreshCommand", "", 0, standardKey(QKeySequence::Refresh), kNoPicture, false, true},
    {OpenMenuBar, "openMenuBarCommand", "", 0, ownKeys(Qt::Key_F10), kNoPicture, false, true},
}};

constexpr bool inCommandOrder() {
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    if (static_cast<std::size_t>(kCommands[i].command) != i) return false;
  }
  return true;
}
static_assert(inCommandOrder(), "the table of commands is in the order of Command");

// In column order. Letters that stay apart in the View menu with its other items (Show Details
// d, Info Panel f, Tree View t, Only Flagged o, Always on top then w): "PID", "User" and "State"
// have few; "Private Memory" takes its v.
constexpr std::array<ColumnCommandInfo, sampling::kColumnCount> kColumnCommands = {{
    {"nameColumnCommand", 'n'},
    {"ratingColumnCommand", 'r'},
    {"executableColumnCommand", 'x'},
    {"priorityColumnCommand", 'p'},
    {"threadsColumnCommand", 'h'},
    {"cpuColumnCommand", 'c'},
    {"cpuTimeColumnCommand", 'u'},
    {"memUsageColumnCommand", 'm'},
    {"companyColumnCommand", 'y'},
    {"startedColumnCommand", 's'},
    {"pidColumnCommand", 'i'},
    {"userColumnCommand", 'e'},
    {"stateColumnCommand", 'a'},
    {"commandLineColumnCommand", 'l'},
    {"diskIoColumnCommand", 'k'},
    {"integrityColumnCommand", 'g'},
    {"privateMemoryColumnCommand", 'v'},
}};

}  // namespace

const CommandInfo& commandInfo(Command command) {
  return kCommands.at(static_cast<std::size_t>(command));
}

const char* commandName(Command command) { return commandInfo(command).name; }

const char* commandTextId(Command command, platform::SessionMenuName sessionName) {
  if (command == Command::SessionMenu) {
    return sessionName == platform::SessionMenuName::ExitWindows ? base::kTextExitWindows
                                                                 : base::kTextExitSystemLinux;
  }
  return commandInfo(command).textId;
}

QList<QKeySequence> commandShortcuts(const CommandKeys& keys) {
  QList<QKeySequence> shortcuts;
  if (keys.standard != QKeySequence::UnknownKey) shortcuts.append(QKeySequence(keys.standard));
  for (QKeyCombination key : {keys.first, keys.second}) {
    if (key != QKeyCombination(Qt::Key_unknown)) shortcuts.append(QKeySequence(key));
  }
  return shortcuts;
}

const ColumnCommandInfo& columnCommandInfo(sampling::ListColumn column) {
  return kColumnCommands.at(static_cast<std::size_t>(column));
}

}  // namespace ui
