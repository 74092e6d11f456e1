// SPDX-License-Identifier: MIT
#pragma once

#include <QKeySequence>
#include <QList>

#include <optional>
#include <vector>

#include "platform/folders.h"
#include "sampling/row_sort.h"
#include "ui/pictures.h"

namespace ui {

/// The main window's commands: its menu items, toolbar buttons and keys, but for the column
/// toggles of the View menu (see `columnCommandInfo`). `MainWindow::command` gives each one's
/// action.
enum class Command {
  // File
  NewTask,
  SessionMenu,  ///< carries the caption and letter of the menu of Restart and Shut Down
  Restart,
  ShutDown,
  ReplaceTaskManager,
  Exit,
  // Edit, and the list's popup
  EndProcess,
  EndProcessTree,
  Suspend,
  Resume,
  Find,
  FindOpenFile,
  TreeView,
  OnlyFlagged,
  BlockProcess,
  BlockList,
  SetPriority,  ///< carries the caption and letter of the menus of the six priorities
  PriorityRealtime,
  PriorityHigh,
  PriorityAboveNormal,
  PriorityNormal,
  PriorityBelowNormal,
  PriorityLow,
  SetAffinity,
  SetIoPriority,  ///< carries the caption and letter of the menus of the five I/O priorities
  IoPriorityRealtime,
  IoPriorityHigh,
  IoPriorityNormal,
  IoPriorityLow,
  IoPriorityIdle,
  WebLookup,
  Comment,
  Properties,
  // View
  ShowDetails,
  ShowPerformance,
  InfoPanel,  ///< shows or hides the info panel; not in any menu
  AlwaysOnTop,
  // Help
  HelpContents,
  HomePage,
  About,
  // Keys of the window, in no menu
  Refresh,
  OpenMenuBar,
};

/// The number of commands: `Command` counts from 0 to one less.
inline constexpr int kCommandCount = static_cast<int>(Command::OpenMenuBar) + 1;

/// What a command is before the object that carries it out wires it.
struct CommandInfo {
  Command command;
  /// The action's object name.
  const char* name;
  /// The text id of the caption: empty for a command without one, nullptr for the session
  /// menu, which is named as the system names it (see `commandTextId`).
  const char* textId;
  /// The usual letter of its mnemonic in English (another language may lack it); 0 for none.
  char mnemonic;
  std::optional<CommandPictureId> picture;
  bool checkable;
  /// Enabled when the window is created. A command whose behaviour is not built stays disabled:
  /// it is in its place, but does not pretend to work.
  bool enabled;
};

/// The row of `command` in the table of commands.
const CommandInfo& commandInfo(Command command);

/// The action's object name of `command`, for messages and look-ups by name.
const char* commandName(Command command);

/// The text id of `command`'s caption (empty for none); the session menu's is the one of
/// `sessionName`.
const char* commandTextId(Command command, platform::SessionMenuName sessionName);

/// The shortcuts of `command` on this platform (src/ui/command_keys.txt, which the help page's key
/// table is made from too: Ctrl+Q exits on Linux, Alt+F4 on Windows), the one the help names
/// first; empty for none.
QList<QKeySequence> commandShortcuts(Command command);

/// The object names of the commands that have keys on this platform, in the table's order.
std::vector<const char*> commandsWithKeys();

/// A column toggle of the View menu. Its caption is the column's (`kColumnCaptionIds`); it is
/// checkable, enabled, and checked while the column is shown.
struct ColumnCommandInfo {
  /// The action's object name.
  const char* name;
  /// The letter of its mnemonic, apart from the View menu's other items.
  char mnemonic;
};

/// The toggle of `column`.
const ColumnCommandInfo& columnCommandInfo(sampling::ListColumn column);

}  // namespace ui
