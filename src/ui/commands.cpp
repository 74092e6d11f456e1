// SPDX-License-Identifier: MIT
#include "ui/commands.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "base/text_ids.h"

namespace ui {

namespace {

// The keys of the commands on this platform: object name, keys in Qt's portable text.
struct CommandKeyRow {
  const char* name;
  const char* keys;
};
constexpr CommandKeyRow kCommandKeys[] = {
#include "command_keys.inc"
};

constexpr std::optional<CommandPictureId> kNoPicture;

using enum Command;

// In the order of `Command`: the command, its object name, caption, letter, picture, and whether
// it is checkable and enabled at first. Their keys are in command_keys.txt.
constexpr std::array<CommandInfo, kCommandCount> kCommands = {{
    {NewTask, "newTaskCommand", base::kTextNewTask, 'n', kNoPicture, false, false},
    {SessionMenu, "sessionMenuCommand", nullptr, 's', kNoPicture, false, true},
    {Restart, "restartCommand", base::kTextRestartComputer, 'r', kNoPicture, false, false},
    {ShutDown, "shutDownCommand", base::kTextShutDownComputer, 's', kNoPicture, false, false},
    {ReplaceTaskManager, "replaceTaskManagerCommand", base::kTextReplaceTaskManager, 'r',
     kNoPicture, true, false},
    {Exit, "exitCommand", base::kTextExit, 'x', kNoPicture, false, true},
    {EndProcess, "endProcessCommand", base::kTextEndProcess, 'e', CommandPictureId::Stop, false,
     false},
    {EndProcessTree, "endProcessTreeCommand", base::kTextEndProcessTree, 't', kNoPicture, false,
     false},
    {Suspend, "suspendCommand", base::kTextSuspend, 's', kNoPicture, false, false},
    {Resume, "resumeCommand", base::kTextResume, 'm', kNoPicture, false, false},
    {Find, "findCommand", base::kTextFind, 'f', kNoPicture, false, false},
    {FindOpenFile, "findOpenFileCommand", base::kTextFindOpenFile, 'o', kNoPicture, false, false},
    {TreeView, "treeViewCommand", base::kTextTreeView, 't', kNoPicture, true, false},
    {OnlyFlagged, "onlyFlaggedCommand", base::kTextOnlyFlagged, 'o', kNoPicture, true, false},
    {BlockProcess, "blockProcessCommand", base::kTextBlockProcess, 'b', CommandPictureId::Block,
     false, false},
    {BlockList, "blockListCommand", base::kTextBlockList, 'l', kNoPicture, false, false},
    {SetPriority, "setPriorityCommand", base::kTextSetPriority, 'p', kNoPicture, false, true},
    {PriorityRealtime, "priorityRealtimeCommand", base::kTextPriorityRealtime, 'r', kNoPicture,
     true, false},
    {PriorityHigh, "priorityHighCommand", base::kTextPriorityHigh, 'h', kNoPicture, true, false},
    {PriorityAboveNormal, "priorityAboveNormalCommand", base::kTextPriorityAboveNormal, 'a',
     kNoPicture, true, false},
    {PriorityNormal, "priorityNormalCommand", base::kTextPriorityNormal, 'n', kNoPicture, true,
     false},
    {PriorityBelowNormal, "priorityBelowNormalCommand", base::kTextPriorityBelowNormal, 'b',
     kNoPicture, true, false},
    {PriorityLow, "priorityLowCommand", base::kTextPriorityLow, 'l', kNoPicture, true, false},
    {SetAffinity, "setAffinityCommand", base::kTextSetAffinity, 'a', kNoPicture, false, false},
    {SetIoPriority, "setIoPriorityCommand", base::kTextSetIoPriority, 'y', kNoPicture, false, true},
    {IoPriorityRealtime, "ioPriorityRealtimeCommand", base::kTextIoPriorityRealtime, 'r',
     kNoPicture, true, false},
    {IoPriorityHigh, "ioPriorityHighCommand", base::kTextIoPriorityHigh, 'h', kNoPicture, true,
     false},
    {IoPriorityNormal, "ioPriorityNormalCommand", base::kTextIoPriorityNormal, 'n', kNoPicture,
     true, false},
    {IoPriorityLow, "ioPriorityLowCommand", base::kTextIoPriorityLow, 'l', kNoPicture, true, false},
    {IoPriorityIdle, "ioPriorityIdleCommand", base::kTextIoPriorityIdle, 'i', kNoPicture, true,
     false},
    {WebLookup, "webLookupCommand", base::kTextWebLookup, 'g', CommandPictureId::WebLookup, false,
     false},
    {Comment, "commentCommand", base::kTextCommentIt, 'c', kNoPicture, false, false},
    {Properties, "propertiesCommand", base::kTextProperties, 'r', CommandPictureId::Properties,
     false, false},
    {ShowDetails, "showDetailsCommand", base::kTextShowDetails, 'd', CommandPictureId::Details,
     false, false},
    {ShowPerformance, "showPerformanceCommand", base::kTextShowPerformance, 'b', kNoPicture, false,
     false},
    // Hidden, yet it holds its letter: "i" stays free for the PID column.
    {InfoPanel, "infoPanelCommand", "", 'f', kNoPicture, true, true},
    {AlwaysOnTop, "alwaysOnTopCommand", base::kTextAlwaysOnTop, 'a', kNoPicture, true, true},
    {HelpContents, "helpContentsCommand", base::kTextHelpContents, 'h', CommandPictureId::Help,
     false, false},
    {HomePage, "homePageCommand", base::kTextHomePage, 'p', kNoPicture, false, false},
    {About, "aboutCommand", base::kTextAbout, 'a', kNoPicture, false, false},
    {Refresh, "refreshCommand", "", 0, kNoPicture, false, true},
    {OpenMenuBar, "openMenuBarCommand", "", 0, kNoPicture, false, true},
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

QList<QKeySequence> commandShortcuts(Command command) {
  const std::string_view name = commandName(command);
  for (const CommandKeyRow& row : kCommandKeys) {
    if (row.name == name) {
      // ", " parts the keys: Qt's own list separator is "; ", and within one sequence ", " parts
      // the steps of a chord, which no command has.
      QList<QKeySequence> shortcuts;
      for (const QString& key : QString::fromLatin1(row.keys).split(QStringLiteral(", "))) {
        shortcuts.append(QKeySequence::fromString(key, QKeySequence::PortableText));
      }
      return shortcuts;
    }
  }
  return {};
}

std::vector<const char*> commandsWithKeys() {
  std::vector<const char*> names;
  for (const CommandKeyRow& row : kCommandKeys) names.push_back(row.name);
  return names;
}

const ColumnCommandInfo& columnCommandInfo(sampling::ListColumn column) {
  return kColumnCommands.at(static_cast<std::size_t>(column));
}

}  // namespace ui
