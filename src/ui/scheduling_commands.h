// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "knowledge/block_list.h"
#include "platform/process_source.h"

class QAction;
class QCheckBox;
class QDialogButtonBox;
class QLabel;

namespace ui {

class MainWindow;

/// The processors of a set as the questions name them: "0, 2-5, 7" (ranges of three or more
/// adjacent processors joined by a dash); empty for a set without any.
std::string processorListText(const platform::ProcessorSet& processors);

/// The I/O priority that an I/O priority command sets, and the command whose mark a process's
/// I/O priority checks.
platform::IoPriority ioPriorityOfCommand(int level);
int ioPriorityCommandOf(const platform::IoPriority& priority);

/// The processors a process may run on, chosen with a check box per processor and one for all.
/// OK stays off while none is checked, and the dialog says why.
///
/// Thread: user-interface thread only.
class AffinityDialog final : public QDialog {
  Q_OBJECT
 public:
  AffinityDialog(const platform::ProcessorSet& current, const QString& subject, QWidget* parent);
  platform::ProcessorSet chosen() const;

 private:
  void update();

  std::vector<QCheckBox*> processors_;
  QCheckBox* all_ = nullptr;
  QLabel* hint_ = nullptr;
  QDialogButtonBox* buttons_ = nullptr;
};

/// The commands that change where and how a process is scheduled beside its priority: Set
/// Affinity (the processors it may run on) and the five I/O priorities with their check marks,
/// in the Edit menu and the list's popup.
///
/// Each acts as the priority commands do: on the process identity (id and creation time) read
/// from the selected row before any dialog or question, so that a row that changed or went
/// meanwhile, or an id that was reused, never leads to another process; after the window's
/// question; and a refusal of the system is told with what failed and why. The I/O priority
/// commands are off for a process whose I/O priority the system does not tell.
///
/// Constructed once over the created window, as its child. Thread: user-interface thread only.
class SchedulingCommands final : public QObject {
  Q_OBJECT
 public:
  /// Chooses the processors for `subject` starting from `current`; `std::nullopt` when the
  /// user cancelled. The default shows an `AffinityDialog`; tests replace it.
  using AffinityChooser = std::function<std::optional<platform::ProcessorSet>(
      const platform::ProcessorSet& current, const QString& subject)>;

  explicit SchedulingCommands(MainWindow& window);
  void setAffinityChooser(AffinityChooser chooser) { chooser_ = std::move(chooser); }

 private:
  struct SelectedProcess {
    knowledge::ListedProcess process;
    std::string name;
  };
  std::optional<SelectedProcess> selectedProcess() const;

  void setAffinity();
  void changeIoPriority(QAction* command, int level);
  /// Enables Set Affinity for a selected row, and the I/O priorities with the mark of the
  /// selected process's own.
  void updateIoPriorityChecks();

  MainWindow& window_;
  AffinityChooser chooser_;
};

}  // namespace ui
