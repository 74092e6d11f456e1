// SPDX-License-Identifier: MIT
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "knowledge/name_lists.h"
#include "monitor/monitor.h"
#include "sampling/columns.h"
#include "sampling/process_list.h"
#include "sampling/row_sort.h"
#include "sampling/sampling_services.h"
#include "ui/backend.h"
#include "ui/commands.h"
#include "ui/qt_ui_dispatcher.h"

class QAction;
class QLabel;
class QMenu;
class QTimer;

namespace ui {

class IconProvider;
class InfoPanel;
class ProcessListDelegate;
class ProcessListModel;
class ProcessListView;
class SystemCommands;

/// The main window: menu bar and toolbar, the process list, the info panel and the status bar,
/// the timers that drive the sampling, and the creation, show and close steps of the tool. The
/// rows, the knowledge of processes and the passes are its monitor's (`monitor::Monitor`), whose
/// passes run on the sampling worker; the window keeps the widgets.
///
/// Thread: user-interface thread only. The sampling workers reach it through hand-overs.
class MainWindow final : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(Backend& backend, QWidget* parent = nullptr);
  ~MainWindow() override;

  monitor::Monitor& monitor() { return monitor_; }
  sampling::ProcessList& rows() { return monitor_.rows(); }
  Backend& backend() { return backend_; }
  /// The blocked names (and the process database's lines), the monitor's.
  knowledge::SharedNameLists& lists() { return monitor_.lists(); }
  InfoPanel* infoPanel() const { return infoPanel_; }
  /// The services of the sampling workers (the catalogue of icons, the title list, the rating).
  sampling::SamplingServices& samplingServices() { return monitor_.services(); }
  /// Runs `fn` with no worker changing the rows: stops the running worker and waits for it
  /// (serving its hand-overs) first; the timer starts the next pass as usual.
  void withWorkerStopped(const std::function<void()>& fn);

  /// Asks the user a question: a warning box with Yes and No and the caption of text 10044,
  /// owned by this window. True for Yes. Tests replace the box with `setQuestionHandler`.
  /// `defaultNo`: No is the button that Enter chooses, for a question whose Yes reaches far.
  bool askQuestion(const QString& text, bool defaultNo = false);
  void setQuestionHandler(std::function<bool(const QString&)> handler);
  /// Tells the user something that went wrong: a warning box with OK and the caption of text
  /// 10044, owned by this window, showing `text` as plain text. Tests replace the box with
  /// `setMessageHandler`.
  void showMessage(const QString& text);
  void setMessageHandler(std::function<void(const QString&)> handler);
  ProcessListView* processList() const { return processList_; }
  /// The action of `command`; every command has one from the window's creation on.
  QAction& command(Command command) const;
  /// The View menu's toggle of `column`, checked while the column is shown.
  QAction& columnCommand(sampling::ListColumn column) const;
  /// The three status-bar panels, left to right.
  std::array<QLabel*, 3> statusPanels() const { return panels_; }
  /// No menu of bars: the menu bar and the toolbar cannot be hidden.
  QMenu* createPopupMenu() override;
  /// The message of the creation step that failed, empty when creation went through.
  const QString& creationError() const { return creationError_; }
  /// Asks, when the settings could not be saved at close, whether to try again: a warning box
  /// with Retry and "Quit without saving", owned by this window; `text` says what failed. True
  /// for Retry. Tests replace the box with `setSaveFailureHandler`.
  bool askRetrySave(const QString& text);
  void setSaveFailureHandler(std::function<bool(const QString&)> handler);
  /// What the window told the user at its first showing about settings it could not use: stored
  /// settings it could not read (they are neither used nor written) and the start-up's fallbacks
  /// (a language setting that names no file of the language folder); empty when there were none.
  const QString& settingsProblem() const { return settingsProblem_; }

 signals:
  /// The selected row changed (another row, or none).
  void selectedRecordChanged();
  /// A refresh pass ended and the list shows its values.
  void passEnded();
  /// The window is closing: every worker has stopped; settings are saved after this signal.
  void closing();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void createControls();
  void prepareToShow();
  void finishClose();

  void createCommands();
  void createMenusAndBars();
  void createStatusBar();
  void setCaptions();

  void onRefreshTimer();
  void onTitleTimer();
  void resizeStatusPanels();
  void keepFirstPanelTextInside();
  /// Tells the monitor which rows the list shows now, for the integrity check to compare first.
  void tellVisibleRows();
  void refreshEnded();
  void firstPopulationEnded();
  /// Tells what the last pass could not do in the status bar (and the timing log) while it
  /// lasts; clears the bar's message when a pass went through.
  void showRefreshFailures();
  void selectionChanged();
  /// Enables the commands that act on a row exactly when a row is selected.
  void updateRowCommands();
  void openMenuBar();
  void refreshNow();

  void toggleInfoPanel();
  void exitTool();
  void toggleAlwaysOnTop();
  void toggleColumn(int column);
  void showColumn(int column, bool shown);

  void loadOnTopSetting();
  void loadWindowPlacement();
  void applyStayOnTop(bool on);
  void saveToolSettings();
  QString currentPlacementText() const;
  void saveSettingsAtClose();
  void reportUnreadableSettings();

  Backend& backend_;
  QtUiDispatcher dispatcher_;
  monitor::Monitor monitor_;

  std::unique_ptr<IconProvider> icons_;
  ProcessListModel* model_ = nullptr;
  ProcessListView* processList_ = nullptr;
  ProcessListDelegate* delegate_ = nullptr;
  InfoPanel* infoPanel_ = nullptr;
  QMenu* popupMenu_ = nullptr;
  std::array<QLabel*, 3> panels_{};
  QTimer* refreshTimer_ = nullptr;
  QTimer* titleTimer_ = nullptr;
  SystemCommands* systemCommands_ = nullptr;

  std::array<QAction*, kCommandCount> commands_{};
  std::array<QAction*, sampling::kColumnCount> columnCommands_{};
  QString creationError_;
  std::function<bool(const QString&)> questionHandler_;
  std::function<bool(const QString&)> saveFailureHandler_;
  QString settingsProblem_;
  bool userSettingsUnreadable_ = false;
  std::function<void(const QString&)> messageHandler_;
  /// Where the window opens when the user's last placement was read; else centred.
  std::optional<QRect> restoredGeometry_;
  bool restoreMaximised_ = false;
  bool shown_ = false;
  bool closed_ = false;
};

}  // namespace ui
