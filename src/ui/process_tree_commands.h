// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

namespace ui {

class MainWindow;
class ProcessCommands;

/// End Process Tree: ends the selected process and every process below it in the process tree
/// (the rule of `sampling::treeParents`, over the rows as they stand when the command starts).
/// A critical selected process is refused as End Process refuses it; a critical descendant is
/// left alone and not counted. One question names the process and how many descendants go with
/// it; then each is ended through its identity as End Process ends one (`startEnding`: the
/// gentle request, and the end at once after the grace period), the selected one first, so that
/// a parent that starts children again stops first. Descendants that went meanwhile are passed
/// over; every other refusal is told in one message.
///
/// How the frame uses this: `new ProcessTreeCommands(window, processCommands)` once, as the
/// window's child; it wires and enables End Process Tree.
///
/// Thread: user-interface thread only.
class ProcessTreeCommands final : public QObject {
  Q_OBJECT
 public:
  ProcessTreeCommands(MainWindow& window, ProcessCommands& ends);

  void endProcessTree();

 private:
  MainWindow& window_;
  ProcessCommands& ends_;
};

}  // namespace ui
