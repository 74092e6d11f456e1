// SPDX-License-Identifier: MIT
#include "ui/main_window.h"
#include "base/text_ids.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <exception>
#include <iostream>
#include <tuple>

#include "base/environment.h"
#include "base/text_catalogue.h"
#include "base/text_utils.h"
#include "sampling/pass_report.h"
#include "sampling/proc_data.h"
#include "ui/column_layout.h"
#include "ui/comment_commands.h"
#include "ui/desktop_session.h"
#include "ui/find_open_file_commands.h"
#include "ui/icon_provider.h"
#include "ui/info_panel.h"
#include "ui/list_view_commands.h"
#include "ui/menu_mnemonics.h"
#include "ui/outside_text.h"
#include "ui/performance_window.h"
#include "ui/pictures.h"
#include "ui/process_commands.h"
#include "ui/process_list_delegate.h"
#include "ui/process_list_model.h"
#include "ui/process_list_view.h"
#include "ui/process_tree_commands.h"
#include "ui/scheduling_commands.h"
#include "ui/suspend_commands.h"
#include "ui/system_commands.h"
#include "ui/timing_log.h"
#include "ui/ui_text.h"
#include "ui/window_placement.h"

namespace ui {

namespace {

constexpr int kRefreshIntervalMs = 1000;
// From the first population's end to the first pass.
constexpr int kFirstPassDelayMs = 500;
constexpr int kSecondPanelWidth = 180;
constexpr int kThirdPanelWidth = 200;

}  // namespace

MainWindow::MainWindow(Backend& backend, QWidget* parent)
    : QMainWindow(parent),
      backend_(backend),
      dispatcher_(this),
      monitor_(backend, dispatcher_.dispatcher()) {
  setObjectName("mainWindow");
  // No context menu offers to hide the menu bar or the toolbar.
  setContextMenuPolicy(Qt::PreventContextMenu);
  createControls();
  auto* ends = new ProcessCommands(*this);
  new ProcessTreeCommands(*this, *ends);
  new FindOpenFileCommands(*this, *ends);
  new ListViewCommands(*this);
  new SuspendCommands(*this);
  new CommentCommands(*this);
  new SchedulingCommands(*this);
  new PerformanceCommands(*this);
}

MainWindow::~MainWindow() {
  // A window destroyed without being closed still stops its worker before the rows go, and the
  // view lets go of the model before the rows it reads are freed with the members.
  monitor_.stopAndWait();
  if (processList_) processList_->setModel(nullptr);
  delete model_;
  model_ = nullptr;
  monitor_.rows().setObserver(nullptr);
}

QAction& MainWindow::command(Command command) const {
  return *commands_.at(static_cast<std::size_t>(command));
}

QAction& MainWindow::columnCommand(sampling::ListColumn column) const {
  return *columnCommands_.at(static_cast<std::size_t>(column));
}

void MainWindow::createCommands() {
  const platform::SessionMenuName sessionName = backend_.folders.sessionMenuName();
  for (int index = 0; index < kCommandCount; ++index) {
    const auto id = static_cast<Command>(index);
    const CommandInfo& info = commandInfo(id);
    auto* action = new QAction(this);
    action->setObjectName(QLatin1String(info.name));
    action->setProperty("textId", commandTextId(id, sessionName));
    action->setCheckable(info.checkable);
    action->setEnabled(info.enabled);
    if (info.mnemonic != 0) action->setProperty("mnemonic", QString(QLatin1Char(info.mnemonic)));
    if (info.picture) action->setIcon(commandPicture(*info.picture));
    if (const QList<QKeySequence> keys = commandShortcuts(info.command); !keys.isEmpty()) {
      action->setShortcuts(keys);
    }
    commands_[static_cast<std::size_t>(index)] = action;
  }
  for (int column = 0; column < sampling::kColumnCount; ++column) {
    const ColumnCommandInfo& info = columnCommandInfo(static_cast<sampling::ListColumn>(column));
    auto* action = new QAction(this);
    action->setObjectName(QLatin1String(info.name));
    action->setProperty("textId", kColumnCaptionIds[column]);
    action->setCheckable(true);
    action->setProperty("mnemonic", QString(QLatin1Char(info.mnemonic)));
    action->setChecked(true);
    columnCommands_[column] = action;
    connect(action, &QAction::triggered, this, [this, column] { toggleColumn(column); });
  }

  QAction& info = command(Command::InfoPanel);
  info.setText("Info Panel");
  info.setChecked(true);
  info.setVisible(false);
  connect(&info, &QAction::triggered, this, &MainWindow::toggleInfoPanel);
  connect(&command(Command::Exit), &QAction::triggered, this, &MainWindow::exitTool);
  connect(&command(Command::AlwaysOnTop), &QAction::triggered, this,
          &MainWindow::toggleAlwaysOnTop);
  // The window's own keys: no menu holds them.
  connect(&command(Command::Refresh), &QAction::triggered, this, &MainWindow::refreshNow);
  addAction(&command(Command::Refresh));
  connect(&command(Command::OpenMenuBar), &QAction::triggered, this, &MainWindow::openMenuBar);
  addAction(&command(Command::OpenMenuBar));
}

void MainWindow::createMenusAndBars() {
  QMenuBar* bar = menuBar();
  QMenu* file = bar->addMenu(QString());
  file->setObjectName("menufile");
  file->addAction(&command(Command::NewTask));
  file->addSeparator();
  QMenu* exitSystem = file->addMenu(QString());
  exitSystem->setObjectName("menuexport");
  for (const char* property : {"textId", "mnemonic"}) {
    exitSystem->menuAction()->setProperty(property,
                                          command(Command::SessionMenu).property(property));
  }
  // Replace Task Manager tells in its tooltip why it is disabled where it is.
  file->setToolTipsVisible(true);
  exitSystem->addAction(&command(Command::Restart));
  exitSystem->addAction(&command(Command::ShutDown));
  file->addSeparator();
  file->addAction(&command(Command::ReplaceTaskManager));
  file->addSeparator();
  file->addAction(&command(Command::Exit));

  QMenu* edit = bar->addMenu(QString());
  edit->setObjectName("menuedit");
  edit->addAction(&command(Command::EndProcess));
  edit->addAction(&command(Command::EndProcessTree));
  edit->addAction(&command(Command::Suspend));
  edit->addAction(&command(Command::Resume));
  edit->addSeparator();
  edit->addAction(&command(Command::Find));
  edit->addAction(&command(Command::FindOpenFile));
  edit->addSeparator();
  edit->addAction(&command(Command::BlockProcess));
  edit->addAction(&command(Command::BlockList));
  edit->addSeparator();
  auto addPriorityMenu = [this](QMenu* parent) {
    QMenu* priority = parent->addMenu(QString());
    for (const char* property : {"textId", "mnemonic"}) {
      priority->menuAction()->setProperty(property,
                                          command(Command::SetPriority).property(property));
    }
    priority->menuAction()->setProperty("rowCommand", true);
    for (Command level :
         {Command::PriorityRealtime, Command::PriorityHigh, Command::PriorityAboveNormal,
          Command::PriorityNormal, Command::PriorityBelowNormal, Command::PriorityLow}) {
      priority->addAction(&command(level));
    }
    return priority;
  };
  addPriorityMenu(edit)->setObjectName("menusetpriority");
  auto addSchedulingCommands = [this](QMenu* parent) {
    parent->addAction(&command(Command::SetAffinity));
    QMenu* io = parent->addMenu(QString());
    for (const char* property : {"textId", "mnemonic"}) {
      io->menuAction()->setProperty(property, command(Command::SetIoPriority).property(property));
    }
    io->menuAction()->setProperty("rowCommand", true);
    for (Command level :
         {Command::IoPriorityRealtime, Command::IoPriorityHigh, Command::IoPriorityNormal,
          Command::IoPriorityLow, Command::IoPriorityIdle}) {
      io->addAction(&command(level));
    }
    return io;
  };
  addSchedulingCommands(edit)->setObjectName("menusetiopriority");
  edit->addSeparator();
  edit->addAction(&command(Command::WebLookup));
  edit->addAction(&command(Command::Comment));
  edit->addSeparator();
  edit->addAction(&command(Command::Properties));

  QMenu* view = bar->addMenu(QString());
  view->setObjectName("menuview");
  view->addAction(&command(Command::ShowDetails));
  view->addAction(&command(Command::ShowPerformance));
  view->addSeparator();
  view->addAction(&command(Command::InfoPanel));
  view->addSeparator();
  view->addAction(&command(Command::TreeView));
  view->addAction(&command(Command::OnlyFlagged));
  view->addSeparator();
  for (QAction* action : columnCommands_) view->addAction(action);
  view->addSeparator();
  view->addAction(&command(Command::AlwaysOnTop));

  QMenu* help = bar->addMenu(QString());
  help->setObjectName("menuhelp");
  help->addAction(&command(Command::HelpContents));
  help->addSeparator();
  help->addAction(&command(Command::HomePage));
  help->addSeparator();
  help->addAction(&command(Command::About));

  for (auto [menu, id, letter] : {std::tuple{file, base::kTextMenuFile, "f"},
                                  {edit, base::kTextMenuEdit, "e"},
                                  {view, base::kTextMenuView, "v"},
                                  {help, base::kTextMenuHelp, "h"}}) {
    menu->menuAction()->setProperty("textId", id);
    menu->menuAction()->setProperty("mnemonic", QString::fromLatin1(letter));
  }

  QToolBar* toolbar = addToolBar(QString());
  toolbar->setObjectName("toolbar");
  toolbar->setMovable(false);
  toolbar->setFloatable(false);
  toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
  toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toolbar->setIconSize(QSize(16, 16));
  toolbar->addAction(&command(Command::EndProcess));
  toolbar->addAction(&command(Command::BlockProcess));
  toolbar->addSeparator();
  toolbar->addAction(&command(Command::ShowDetails));
  toolbar->addAction(&command(Command::Properties));
  toolbar->addSeparator();
  toolbar->addAction(&command(Command::WebLookup));

  popupMenu_ = new QMenu(this);
  popupMenu_->setObjectName("popupMenu");
  popupMenu_->addAction(&command(Command::EndProcess));
  popupMenu_->addAction(&command(Command::EndProcessTree));
  popupMenu_->addAction(&command(Command::Suspend));
  popupMenu_->addAction(&command(Command::Resume));
  popupMenu_->addSeparator();
  addPriorityMenu(popupMenu_);
  addSchedulingCommands(popupMenu_);
  popupMenu_->addSeparator();
  popupMenu_->addAction(&command(Command::ShowDetails));
  popupMenu_->addAction(&command(Command::Properties));
}

void MainWindow::createStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName("statusBar");
  bar->setSizeGripEnabled(false);
  // As high as the desktop's font needs, never lower than the design's 20 pixels.
  bar->setFixedHeight(std::max(20, bar->fontMetrics().height() + 6));
  // Left to right: the number of processes, the processor load, the memory in use.
  const std::array<const char*, 3> names = {"processCountPanel", "processorLoadPanel",
                                            "memoryPanel"};
  for (std::size_t i = 0; i < panels_.size(); ++i) {
    panels_[i] = new QLabel(bar);
    panels_[i]->setObjectName(QLatin1String(names[i]));
    bar->addWidget(panels_[i]);
  }
  panels_[1]->setFixedWidth(kSecondPanelWidth);
  panels_[2]->setFixedWidth(kThirdPanelWidth);
  panels_[0]->setFixedWidth(280);
  bar->installEventFilter(this);
  panels_[0]->installEventFilter(this);
}

void MainWindow::setCaptions() {
  QApplication::setApplicationName(uiText(base::kTextToolName));
  // A language written from right to left lays out every window and dialog of the tool so.
  QApplication::setLayoutDirection(
      base::catalogueIsRightToLeft(base::currentEnvironment()) ? Qt::RightToLeft : Qt::LeftToRight);
  setWindowTitle(uiText(base::kTextToolName));
  const auto caption = [](QAction* action) {
    const QByteArray id = action->property("textId").toByteArray();
    if (!id.isEmpty()) action->setText(QString::fromStdString(base::lookupText(id.toStdString())));
  };
  for (QAction* action : menuBar()->actions()) caption(action);
  for (QMenu* menu : findChildren<QMenu*>()) caption(menu->menuAction());
  for (QAction* action : commands_) caption(action);
  for (QAction* action : columnCommands_) caption(action);
  // Mnemonics are given in the user-interface layer: the catalogue's texts carry none.
  assignMnemonics(menuBar()->actions());
  for (QMenu* menu : findChildren<QMenu*>()) assignMnemonics(menu->actions());
}

void MainWindow::createControls() {
  setWindowIcon(applicationIcon());
  resize(566, 542);
  setMinimumSize(320, 240);

  createCommands();
  createMenusAndBars();
  systemCommands_ = new SystemCommands(*this);

  icons_ = std::make_unique<IconProvider>(backend_.files);
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  model_ = new ProcessListModel(monitor_.rows(), this);
  model_->setThousandsSeparator(backend_.clock.thousandsSeparator());
  model_->setProcessorCount(backend_.load.sampleProcessors().processors.size());
  processList_ = new ProcessListView(central);
  processList_->setModel(model_);
  if (TimingLog* log = timingLog()) log->watchFirstRows(*model_);
  delegate_ = new ProcessListDelegate(
      [this](std::int32_t index) { return icons_->smallIcon(index); }, processList_);
  processList_->setItemDelegate(delegate_);
  infoPanel_ = new InfoPanel(
      backend_.files, [this](std::int32_t index) { return icons_->largeIcon(index); }, central);
  layout->addWidget(processList_, 1);
  layout->addWidget(infoPanel_);
  setCentralWidget(central);
  createStatusBar();
  connect(processList_, &ProcessListView::contextMenuRequestedAt, this,
          [this](const QPoint& global) { popupMenu_->popup(global); });
  // Queued: a scroll can happen while the list's rows are read under their lock, which
  // `tellVisibleRows` takes itself.
  connect(processList_, &ProcessListView::visibleRowsMayHaveChanged, this,
          &MainWindow::tellVisibleRows, Qt::QueuedConnection);
  connect(processList_, &ProcessListView::selectedRecordChanged, this,
          &MainWindow::selectionChanged);
  connect(processList_, &ProcessListView::selectedRowWent, infoPanel_, &InfoPanel::showEnded);
  connect(infoPanel_, &InfoPanel::commentRequested, &command(Command::Comment), &QAction::trigger);
  connect(infoPanel_, &InfoPanel::webLookupRequested, &command(Command::WebLookup),
          &QAction::trigger);

  setCaptions();
  infoPanel_->showRecord(nullptr);

  monitor_.setJobEndHandlers([this] { firstPopulationEnded(); }, [this] { refreshEnded(); });

  refreshTimer_ = new QTimer(this);
  refreshTimer_->setObjectName("refreshTimer");
  refreshTimer_->setInterval(kRefreshIntervalMs);
  connect(refreshTimer_, &QTimer::timeout, this, &MainWindow::onRefreshTimer);
  titleTimer_ = new QTimer(this);
  titleTimer_->setObjectName("titleTimer");
  titleTimer_->setInterval(kRefreshIntervalMs);
  connect(titleTimer_, &QTimer::timeout, this, &MainWindow::onTitleTimer);
  titleTimer_->start();

  // The stored settings, then the process database; a failing step ends creation there, and the
  // window runs with what the earlier steps set up.
  try {
    const ColumnVisibility visible = loadColumnLayout(backend_.registry);
    for (int column = 0; column < sampling::kColumnCount; ++column) {
      columnCommands_[column]->setChecked(visible[column]);
      showColumn(column, visible[column]);
    }
    const ColumnArrangement arrangement = loadColumnArrangement(backend_.registry);
    columnWidths_ = arrangement.widths;
    processList_->arrangeColumns(arrangement.widths, arrangement.order);
    restoredSortColumn_ = arrangement.sortColumn;
    restoredSortDescending_ = arrangement.sortDescending;
    monitor_.loadBlockedNames();
    systemCommands_->loadReplaceState();
    loadOnTopSetting();
    loadWindowPlacement();
    monitor_.loadProcessDatabase();
  } catch (const std::exception& error) {
    creationError_ = QString::fromStdString(error.what());
    std::cerr << error.what() << '\n';
    auto* box = new QMessageBox(QMessageBox::Warning, uiText(base::kTextToolName), creationError_,
                                QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QTimer::singleShot(0, box, [box] { box->open(); });
  }
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!shown_) {
    shown_ = true;
    prepareToShow();
  }
}

void MainWindow::prepareToShow() {
  if (restoredGeometry_) {
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
      screens.append(screen->availableGeometry());
    }
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRect placed = placeOnScreens(*restoredGeometry_, screens,
                                        primary ? primary->availableGeometry() : QRect());
    // The inside's geometry, as it was stored: the frame the window manager adds goes around it,
    // so that what is stored at close is what was restored, whatever the frame's size.
    setGeometry(placed);
    if (restoreMaximised_) setWindowState(windowState() | Qt::WindowMaximized);
  } else if (QScreen* screen = this->screen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  updateRowCommands();
  reportUnreadableSettings();
  populationStarted_.start();
  monitor_.startFirstPopulation();
}

void MainWindow::reportUnreadableSettings() {
  // Told once, in the window: standard error is not where a desktop user looks. A hive whose
  // file does not exist yet is no problem and reports nothing.
  QStringList reasons;
  // What building the environment record had to fall back from (a language that is no file of
  // the language folder): said on standard error then, and here where the user sees it.
  for (const std::string& notice : base::currentEnvironment().notices) {
    reasons.append(visibleText(notice));
  }
  for (platform::Hive hive : {platform::Hive::CurrentUser, platform::Hive::LocalMachine}) {
    if (auto reason = backend_.registry.unavailableReason(hive)) {
      reasons.append(plainUiText(base::kTextSettingsUnreadable, *reason));
      if (hive == platform::Hive::CurrentUser) userSettingsUnreadable_ = true;
    } else if (hive == platform::Hive::CurrentUser) {
      // Read and used, never written: the save at close asks, as for any refused save.
      if (auto why = backend_.registry.readOnlyReason(hive)) {
        reasons.append(plainUiText(base::kTextSettingsReadOnly, *why));
      }
    }
  }
  if (reasons.isEmpty()) return;
  settingsProblem_ = reasons.join(QStringLiteral("\n\n"));
  auto* box = new QMessageBox(QMessageBox::Warning, uiText(base::kTextToolName), settingsProblem_,
                              QMessageBox::Ok, this);
  box->setTextFormat(Qt::PlainText);
  box->setAttribute(Qt::WA_DeleteOnClose);
  QTimer::singleShot(0, box, [box] { box->open(); });
}

void MainWindow::firstPopulationEnded() {
  if (TimingLog* log = timingLog()) log->firstPopulationEnded(rows().size());
  showRefreshFailures();
  processList_->fitColumnsToContents();
  populated_ = true;
  // The rows the user last sorted come back in that order; later rows go to the end as usual.
  if (restoredSortColumn_ >= 0) {
    processList_->setSortState(restoredSortColumn_, !restoredSortDescending_);
  }
  tellVisibleRows();
  showStatusBarTexts(false);
  // The first shares need an interval since the population's sample, taken as it began: half
  // of one is enough to measure, and the list is complete that much sooner. A population that
  // took that long already is followed by the first pass at once. The ticks after it are whole
  // intervals.
  const qint64 waited = populationStarted_.isValid() ? populationStarted_.elapsed() : 0;
  refreshTimer_->start(static_cast<int>(std::max<qint64>(0, kFirstPassDelayMs - waited)));
}

void MainWindow::onRefreshTimer() {
  if (refreshTimer_->interval() != kRefreshIntervalMs)
    refreshTimer_->setInterval(kRefreshIntervalMs);
  if (TimingLog* log = timingLog()) log->write("refresh-tick");
  monitor_.refreshTick();
}

void MainWindow::onTitleTimer() { monitor_.readWindowTitles(); }

void MainWindow::showRefreshFailures() {
  const std::vector<sampling::PassFailure>& failures = monitor_.failures().current();
  if (failures.empty()) {
    statusBar()->clearMessage();
    return;
  }
  std::string text;
  for (const sampling::PassFailure& failure : failures) {
    if (TimingLog* log = timingLog()) log->refreshFailed(failure);
    if (!text.empty()) text += "; ";
    text += sampling::failureText(failure);
  }
  statusBar()->showMessage(visibleText(plainUiText(base::kTextRefreshFailed, text)));
}

void MainWindow::tellVisibleRows() {
  // Which rows are on screen is asked first, without the row lock: it may lay the rows out, and
  // the layout reads the records through the model, which takes the lock itself. Rows go only on
  // this thread, so the records stay while their identities are read under the lock.
  const auto records = processList_->visibleRecords();
  std::vector<platform::ProcessIdentity> visible;
  visible.reserve(records.size());
  {
    const auto locked = monitor_.rows().read();
    for (const sampling::ProcessRecord* record : records) {
      visible.push_back({record->processId, record->creationTime});
    }
  }
  monitor_.setVisibleRows(std::move(visible));
}

void MainWindow::refreshEnded() {
  // Also when the first population could not even start: the ticks try again.
  if (!refreshTimer_->isActive()) refreshTimer_->start();
  tellVisibleRows();  // the pass may have added, removed or moved rows
  sampling::ProcessList& rows = monitor_.rows();
  if (TimingLog* log = timingLog()) log->passEnded(rows.size());
  showRefreshFailures();
  model_->passEnded();
  // A column shown for the first time is fitted again once a pass has read its values.
  for (const int column : fitAfterPass_) processList_->fitColumn(column);
  fitAfterPass_.clear();
  showStatusBarTexts(true);
  if (const sampling::ProcessRecord* selected = processList_->selectedRecord()) {
    const auto locked = rows.read();
    infoPanel_->updateIntegrity(*selected);  // a verdict this pass came to
  }
  emit passEnded();
  // Last, once the views let go of what they kept of the rows that went.
  monitor_.releaseMemoryAfterDrop();
}

void MainWindow::showStatusBarTexts(bool measured) {
  sampling::ProcessList& rows = monitor_.rows();
  // No load before a pass has measured an interval: the panel keeps its text.
  std::optional<double> firstLoad;
  if (measured) {
    const auto locked = rows.read();
    if (!locked.empty()) firstLoad = locked.machineLoad();
  }
  const sampling::StatusBarTexts texts = sampling::composeStatusBarTexts(
      rows.size(), firstLoad, backend_.load.memoryStatus(), backend_.clock.decimalSeparator());
  panels_[0]->setText(QString::fromStdString(texts.processCount));
  if (texts.processorLoad) panels_[1]->setText(QString::fromStdString(*texts.processorLoad));
  if (texts.memory) panels_[2]->setText(QString::fromStdString(*texts.memory));
}

void MainWindow::selectionChanged() {
  if (const sampling::ProcessRecord* selected = processList_->selectedRecord()) {
    infoPanel_->showRecord(selected, monitor_.rows());
  } else {
    infoPanel_->showNoSelection();
  }
  if (shown_) updateRowCommands();
  emit selectedRecordChanged();
}

void MainWindow::updateRowCommands() {
  const bool selected = processList_->selectedRecord() != nullptr;
  for (Command rowCommand :
       {Command::EndProcess, Command::EndProcessTree, Command::BlockProcess,
        Command::PriorityRealtime, Command::PriorityHigh, Command::PriorityAboveNormal,
        Command::PriorityNormal, Command::PriorityBelowNormal, Command::PriorityLow,
        Command::SetAffinity, Command::IoPriorityRealtime, Command::IoPriorityHigh,
        Command::IoPriorityNormal, Command::IoPriorityLow, Command::IoPriorityIdle,
        Command::WebLookup, Command::Comment, Command::Properties, Command::ShowDetails}) {
    command(rowCommand).setEnabled(selected);
  }
  for (QMenu* menu : findChildren<QMenu*>()) {
    if (menu->menuAction()->property("rowCommand").toBool()) {
      menu->menuAction()->setEnabled(selected);
    }
  }
}

void MainWindow::openMenuBar() {
  const QList<QAction*> menus = menuBar()->actions();
  if (menus.isEmpty()) return;
  menuBar()->setFocus(Qt::ShortcutFocusReason);
  menuBar()->setActiveAction(menus.first());
}

void MainWindow::refreshNow() {
  // A pass now, and the next one a whole interval later.
  if (!refreshTimer_->isActive()) return;
  refreshTimer_->start();
  onRefreshTimer();
}

QMenu* MainWindow::createPopupMenu() { return nullptr; }

bool MainWindow::askQuestion(const QString& text, bool defaultNo) {
  if (questionHandler_) return questionHandler_(text);
  return showMessageBox(this, QMessageBox::Warning, uiText(base::kTextWarning), text,
                        QMessageBox::Yes | QMessageBox::No,
                        defaultNo ? QMessageBox::No : QMessageBox::NoButton) == QMessageBox::Yes;
}

void MainWindow::setQuestionHandler(std::function<bool(const QString&)> handler) {
  questionHandler_ = std::move(handler);
}

bool MainWindow::askRetrySave(const QString& text) {
  if (saveFailureHandler_) return saveFailureHandler_(text);
  QMessageBox box(QMessageBox::Warning, uiText(base::kTextToolName), text, QMessageBox::NoButton,
                  this);
  box.setTextFormat(Qt::PlainText);
  QPushButton* retry = box.addButton(plainUiText(base::kTextRetrySave), QMessageBox::AcceptRole);
  box.addButton(plainUiText(base::kTextQuitWithoutSaving), QMessageBox::DestructiveRole);
  box.setDefaultButton(retry);
  box.exec();
  return box.clickedButton() == retry;
}

void MainWindow::setSaveFailureHandler(std::function<bool(const QString&)> handler) {
  saveFailureHandler_ = std::move(handler);
}

void MainWindow::showMessage(const QString& text) {
  if (messageHandler_) {
    messageHandler_(text);
    return;
  }
  QMessageBox box(QMessageBox::Warning, uiText(base::kTextWarning), text, QMessageBox::Ok, this);
  // Names of processes are anyone's choice: never markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void MainWindow::setMessageHandler(std::function<void(const QString&)> handler) {
  messageHandler_ = std::move(handler);
}

void MainWindow::withWorkerStopped(const std::function<void()>& fn) {
  monitor_.stopAndWait();
  fn();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == statusBar() && event->type() == QEvent::Resize) resizeStatusPanels();
  if (watched == panels_[0] && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
    keepFirstPanelTextInside();
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::resizeStatusPanels() {
  const int first = statusBar()->width() - kSecondPanelWidth - kThirdPanelWidth;
  panels_[0]->setFixedWidth(std::max(0, first));
}

void MainWindow::keepFirstPanelTextInside() {
  // The panels fill the bar exactly, so the first one reaches past the bar's margin: at the
  // right end in a window laid out from right to left, where its text begins. The part outside
  // holds no text.
  QLabel* panel = panels_[0];
  const QRect bar = statusBar()->rect();
  const int outsideLeft = std::max(0, bar.left() - panel->geometry().left());
  const int outsideRight = std::max(0, panel->geometry().right() - bar.right());
  if (panel->contentsMargins() != QMargins(outsideLeft, 0, outsideRight, 0)) {
    panel->setContentsMargins(outsideLeft, 0, outsideRight, 0);
  }
}

void MainWindow::toggleInfoPanel() {
  infoPanel_->setVisible(command(Command::InfoPanel).isChecked());
}

void MainWindow::exitTool() { close(); }

void MainWindow::toggleColumn(int column) {
  showColumn(column, columnCommands_[column]->isChecked());
}

void MainWindow::showColumn(int column, bool shown) {
  const bool wasShown = processList_->isColumnShown(column);
  // A hidden column keeps the width it had, to store and to come back with.
  if (!shown && wasShown && populated_) columnWidths_[column] = processList_->columnWidth(column);
  processList_->setColumnShown(column, shown);
  // A column that has no width of its own yet takes its caption's and its texts' once it shows;
  // before the first rows are in, the fitting of every column does that.
  if (shown && !wasShown && populated_ && columnWidths_[column] == 0) {
    processList_->fitColumn(column);
    fitAfterPass_.insert(column);
    columnWidths_[column] = processList_->columnWidth(column);
  }
  // A hidden column's values are not read: the passes ask only for what the list shows.
  monitor_.services().optionalReads->setColumnShown(column, shown);
  monitor_.services().privateMemory->setColumnShown(column, shown);
}

void MainWindow::loadOnTopSetting() {
  auto key = backend_.registry.openKey(platform::Hive::CurrentUser, base::kToolKey, true);
  if (!key) return;
  const bool on = key->readNumber("Alwaysontop").value_or(0) != 0;
  QAction& onTop = command(Command::AlwaysOnTop);
  onTop.setChecked(on);
  // Where the session cannot apply it, the stored choice stays for the sessions that can.
  if (const char* reason = stayOnTopRefusal(QGuiApplication::platformName(), backend_.windows)) {
    onTop.setEnabled(false);
    onTop.setToolTip(plainUiText(reason));
    onTop.setStatusTip(onTop.toolTip());
  } else if (on) {
    applyStayOnTop(true);
  }
  command(Command::TreeView).setChecked(key->readNumber("TreeView").value_or(0) != 0);
}

void MainWindow::loadWindowPlacement() {
  auto key = backend_.registry.openKey(platform::Hive::CurrentUser, base::kToolKey, true);
  if (!key) return;
  const auto stored = key->readString(kWindowPlacementValue);
  if (!stored) return;
  if (const auto placement = windowPlacementFromText(QString::fromStdString(*stored))) {
    restoredGeometry_ = placement->geometry;
    restoreMaximised_ = placement->maximised;
  }
}

void MainWindow::toggleAlwaysOnTop() { applyStayOnTop(command(Command::AlwaysOnTop).isChecked()); }

void MainWindow::applyStayOnTop(bool on) {
  const bool wasVisible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, on);
  // Changing the flags of a shown window hides it; show it again where it was.
  if (wasVisible) show();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!closed_) {
    closed_ = true;
    finishClose();
  }
  event->accept();
}

void MainWindow::saveToolSettings() {
  ColumnVisibility visible{};
  for (int column = 0; column < sampling::kColumnCount; ++column)
    visible[column] = columnCommands_[column]->isChecked();
  saveColumnLayout(backend_.registry, visible);
  ColumnArrangement arrangement;
  for (int column = 0; column < sampling::kColumnCount; ++column) {
    arrangement.widths[column] =
        visible[column] && populated_ ? processList_->columnWidth(column) : columnWidths_[column];
  }
  // The Name column takes the room the others leave, whatever it was.
  arrangement.widths[sampling::kColumnName] = 0;
  arrangement.order = processList_->columnOrder();
  arrangement.sortColumn = processList_->sortColumn();
  arrangement.sortDescending = arrangement.sortColumn >= 0 && !processList_->sortAscending();
  if (arrangement.sortColumn < 0) {
    // A window closed before its first rows were sorted keeps the sort it was opened with.
    arrangement.sortColumn = restoredSortColumn_;
    arrangement.sortDescending = restoredSortDescending_;
  }
  saveColumnArrangement(backend_.registry, arrangement);
  if (auto key = backend_.registry.openKey(platform::Hive::CurrentUser, base::kToolKey, true)) {
    key->writeNumber("Alwaysontop", command(Command::AlwaysOnTop).isChecked() ? 1 : 0);
    if (shown_) key->writeString(kWindowPlacementValue, currentPlacementText().toStdString());
    key->writeNumber("TreeView", command(Command::TreeView).isChecked() ? 1 : 0);
  }
  monitor_.storeBlockedNames();
}

void MainWindow::saveSettingsAtClose() {
  // Settings that could not be read are not written either (the user was told at start). A
  // store that failed later is not skipped: its failure is asked about below.
  if (userSettingsUnreadable_) return;
  // One transaction: one wait for a store locked by another tool, and the user's settings stay
  // as they were when the save fails.
  while (true) {
    try {
      backend_.registry.transaction(platform::Hive::CurrentUser, [this] { saveToolSettings(); });
      // A store given up while the tool ran (its file replaced by another program's, or by no
      // database at all) opens no key, so the save above stored nothing: that is a failure too.
      if (const auto reason = backend_.registry.unavailableReason(platform::Hive::CurrentUser)) {
        throw platform::RegistryError(*reason);
      }
      return;
    } catch (const std::exception& error) {
      std::cerr << error.what() << '\n';
      // A store that was given up says why better than the write that found it so.
      const auto given = backend_.registry.unavailableReason(platform::Hive::CurrentUser);
      const QString question = given ? plainUiText(base::kTextSettingsStoreGone, *given)
                                     : plainUiText(base::kTextSettingsNotSaved, error.what());
      if (!askRetrySave(question)) return;
      // The user may have mended the store meanwhile (moved a replaced file away, given back the
      // right to write): the retry opens the file at the path again from the start.
      backend_.registry.retry(platform::Hive::CurrentUser);
    }
  }
}

QString MainWindow::currentPlacementText() const {
  // The inside's geometry, never the frame's: it is what `setGeometry` takes back, so a restart
  // puts the window where it was. A maximised window keeps the place it comes back to when the
  // user restores it.
  const bool maximised = isMaximized();
  const QRect inside = maximised ? normalGeometry() : geometry();
  return windowPlacementText(WindowPlacement{inside, maximised});
}

void MainWindow::finishClose() {
  refreshTimer_->stop();
  titleTimer_->stop();
  monitor_.stopAndWait();
  emit closing();
  saveSettingsAtClose();
}

}  // namespace ui
