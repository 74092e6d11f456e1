// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <optional>
#include <string>

#include "knowledge/block_list.h"
#include "platform/process_source.h"

namespace ui {

class MainWindow;

/// Suspend (`actsuspend`) and Resume (`actresume`) of the selected process, in the Edit menu
/// and the popup.
///
/// How the frame uses this: constructed once over the created window (`new
/// SuspendCommands(*this)`), as the window's child. Suspend is enabled while the selected
/// process runs (any state but stopped, held by a debugger, a zombie or being removed), Resume
/// while it is stopped; both follow the selection and every pass.
///
/// Each command acts on the identity (id and creation time) read from the selected row, so a
/// row whose id was reused never leads to another process; it refuses a critical process (the
/// backend's `isCritical`) with a message that says why, and tells every refusal of the system
/// through `MainWindow::showMessage` as End Process does. After a delivered request the row
/// shows the new state at once (Stopped, greyed, with the pause mark; or running again), and
/// the next pass shows what the system says.
///
/// Thread: user-interface thread only.
class SuspendCommands final : public QObject {
  Q_OBJECT
 public:
  explicit SuspendCommands(MainWindow& window);

 private:
  struct Selected {
    knowledge::ListedProcess process;
    std::string name;
    platform::ProcessState state = platform::ProcessState::Unknown;
  };
  std::optional<Selected> selected() const;

  /// Suspend (`suspending`) or Resume of the selected process.
  void act(bool suspending);
  void updateEnabled();

  MainWindow& window_;
};

}  // namespace ui
