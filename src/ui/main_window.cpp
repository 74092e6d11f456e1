// SPDX-License-Identifier: MIT
#include "ui/main_window.h"
#include "base/text_ids.h"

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
#include "knowledge/blocked_names.h"
#include "sampling/proc_data.h"
#include "sampling/snapshot.h"
#include "ui/column_layout.h"
#include "ui/comment_commands.h"
#include "ui/icon_provider.h"
#include "ui/info_panel.h"
#include "ui/list_view_commands.h"
#include "ui/menu_mnemonics.h"
#include "ui/outside_text.h"
#include "ui/pictures.h"
#include "ui/process_commands.h"
#include "ui/process_list_delegate.h"
#include "ui/process_list_model.h"
#include "ui/process_list_view.h"
#include "ui/process_tree_commands.h"
#include "ui/suspend_commands.h"
#include "ui/system_commands.h"
#include "ui/timing_log.h"
#include "ui/ui_text.h"
#include "ui/window_placement.h"

namespace ui {

namespace {

constexpr int kRefreshIntervalMs = 1000;
constexpr int kSecondPanelWidth = 180;
constexpr int kThirdPanelWidth = 200;

// The column commands in column order, with the text of their caption.
constexpr std::array<const char*, sampling::kColumnCount> kColumnCommands = {
    "actname",    "actrating",  "actpath",    "actpriority", "actthreads", "actcpu",
    "actcputime", "actmemory",  "actcompany", "actstarted",  "actpid",     "actuser",
    "actstate",   "actcmdline", "actdiskio",  "actintegrity"};
// Letters that stay apart in the View menu with its other items (Show Details d, Info Panel f,
// Tree View t, Only Flagged o, Always on top then w): "PID", "User" and "State" have few.
constexpr std::array<char, sampling::kColumnCount> kColumnMnemonics = {
    'n', 'r', 'x', 'p', 'h', 'c', 'u', 'm', 'y', 's', 'i', 'e', 'a', 'l', 'k', 'g'};

}  // namespace

MainWindow::MainWindow(Backend& backend, knowledge::SharedNameLists& lists, QWidget* parent)
    : QMainWindow(parent),
      backend_(backend),
      lists_(lists),
      dispatcher_(this),
      sampler_(backend.load) {
  setObjectName("mainWindow");
  // No context menu offers to hide the menu bar or the toolbar.
  setContextMenuPolicy(Qt::PreventContextMenu);
  createControls();
  auto* ends = new ProcessCommands(*this);
  new ProcessTreeCommands(*this, *ends);
  new ListViewCommands(*this);
  new SuspendCommands(*this);
  new CommentCommands(*this);
}

MainWindow::~MainWindow() {
  // A window destroyed without being closed still stops its worker before the rows go, and the
  // view lets go of the model before the rows it reads are freed with the members.
  if (scheduler_) scheduler_->stopAndWait();
  if (processList_) processList_->setModel(nullptr);
  delete model_;
  model_ = nullptr;
  rows_.setObserver(nullptr);
}

QAction* MainWindow::command(const QString& name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : it->second;
}

QAction* MainWindow::addCommand(const char* name, const char* textId, bool checkable) {
  auto* action = new QAction(this);
  action->setObjectName(name);
  action->setProperty("textId", textId);
  action->setCheckable(checkable);
  commands_[name] = action;
  return action;
}

void MainWindow::createCommands() {
  // The commands whose behaviour is not built yet stay disabled: they are in their places, but
  // none pretends to work.
  struct CommandInfo {
    const char* name;
    const char* textId;
    bool checkable;
    bool enabled;
    const char* mnemonic;  // the usual letter in English; another language may lack it
  };
  // The menu of the session's commands is named as the system names it.
  const char* exitSystemText =
      backend_.folders.sessionMenuName() == platform::SessionMenuName::ExitWindows
          ? base::kTextExitWindows
          : base::kTextExitSystemLinux;
  const CommandInfo infos[] = {
      {"actrun", base::kTextNewTask, false, false, "n"},
      {"actexport", exitSystemText, false, true, "s"},
      {"actrestart", base::kTextRestartComputer, false, false, "r"},
      {"actshutdown", base::kTextShutDownComputer, false, false, "s"},
      {"actreplace", base::kTextReplaceTaskManager, true, false, "r"},
      {"actexit", base::kTextExit, false, true, "x"},
      {"actstop", base::kTextEndProcess, false, false, "e"},
      {"actstoptree", base::kTextEndProcessTree, false, false, "t"},
      {"actsuspend", base::kTextSuspend, false, false, "s"},
      {"actresume", base::kTextResume, false, false, "m"},
      {"actfind", base::kTextFind, false, false, "f"},
      {"acttree", base::kTextTreeView, true, false, "t"},
      {"actflagged", base::kTextOnlyFlagged, true, false, "o"},
      {"actblock", base::kTextBlockProcess, false, false, "b"},
      {"actblocklist", base::kTextBlockList, false, false, "l"},
      {"actsetpriority", base::kTextSetPriority, false, true, "p"},
      {"actrealtime", base::kTextPriorityRealtime, true, false, "r"},
      {"acthigh", base::kTextPriorityHigh, true, false, "h"},
      {"actabovenormal", base::kTextPriorityAboveNormal, true, false, "a"},
      {"actnormal", base::kTextPriorityNormal, true, false, "n"},
      {"actbelownormal", base::kTextPriorityBelowNormal, true, false, "b"},
      {"actlow", base::kTextPriorityLow, true, false, "l"},
      {"actgoogle", base::kTextWebLookup, false, false, "g"},
      {"actcomment", base::kTextCommentIt, false, false, "c"},
      {"actproperties", base::kTextProperties, false, false, "r"},
      {"actdll", base::kTextShowDetails, false, false, "d"},
      // Hidden, yet it holds its letter: "i" stays free for the PID column.
      {"actinf", "", true, true, "f"},
      {"actontop", base::kTextAlwaysOnTop, true, true, "a"},
      {"acthelp", base::kTextHelpContents, false, false, "h"},
      {"acthome", base::kTextHomePage, false, false, "p"},
      {"actabout", base::kTextAbout, false, false, "a"},
  };
  for (const CommandInfo& info : infos) {
    QAction* action = addCommand(info.name, info.textId, info.checkable);
    action->setEnabled(info.enabled);
    action->setProperty("mnemonic", QString::fromLatin1(info.mnemonic));
  }
  for (int column = 0; column < sampling::kColumnCount; ++column) {
    QAction* action = addCommand(kColumnCommands[column], kColumnCaptionIds[column], true);
    action->setProperty("mnemonic", QString::fromLatin1(&kColumnMnemonics[column], 1));
    action->setChecked(true);
    columnCommands_[column] = action;
    connect(action, &QAction::triggered, this, [this, column] { toggleColumn(column); });
  }

  command("actstop")->setIcon(commandPicture(CommandPictureId::Stop));
  command("actblock")->setIcon(commandPicture(CommandPictureId::Block));
  command("actdll")->setIcon(commandPicture(CommandPictureId::Details));
  command("actgoogle")->setIcon(commandPicture(CommandPictureId::WebLookup));
  command("actproperties")->setIcon(commandPicture(CommandPictureId::Properties));
  command("acthelp")->setIcon(commandPicture(CommandPictureId::Help));

  QAction* info = command("actinf");
  info->setText("Info Panel");
  info->setChecked(true);
  info->setVisible(false);
  connect(info, &QAction::triggered, this, &MainWindow::toggleInfoPanel);
  connect(command("actexit"), &QAction::triggered, this, &MainWindow::exitTool);
  connect(command("actontop"), &QAction::triggered, this, &MainWindow::toggleAlwaysOnTop);
  command("actexit")->setShortcut(QKeySequence::Quit);

  // The desktop's usual keys. Delete asks its question as the command always does.
  command("actstop")->setShortcut(QKeySequence::Delete);
  command("acthelp")->setShortcut(QKeySequence::HelpContents);
  command("actproperties")
      ->setShortcuts(
          {QKeySequence(Qt::ALT | Qt::Key_Return), QKeySequence(Qt::ALT | Qt::Key_Enter)});
  auto* refresh = new QAction(this);
  refresh->setObjectName("actrefresh");
  refresh->setShortcut(QKeySequence::Refresh);
  connect(refresh, &QAction::triggered, this, &MainWindow::refreshNow);
  addAction(refresh);
  auto* menuKey = new QAction(this);
  menuKey->setObjectName("actmenubar");
  menuKey->setShortcut(QKeySequence(Qt::Key_F10));
  connect(menuKey, &QAction::triggered, this, &MainWindow::openMenuBar);
  addAction(menuKey);
}

void MainWindow::createMenusAndBars() {
  QMenuBar* bar = menuBar();
  QMenu* file = bar->addMenu(QString());
  file->setObjectName("menufile");
  file->addAction(command("actrun"));
  file->addSeparator();
  QMenu* exitSystem = file->addMenu(QString());
  exitSystem->setObjectName("menuexport");
  exitSystem->menuAction()->setProperty("textId", command("actexport")->property("textId"));
  exitSystem->menuAction()->setProperty("mnemonic", QStringLiteral("s"));
  // Replace Task Manager tells in its tooltip why it is disabled where it is.
  file->setToolTipsVisible(true);
  exitSystem->addAction(command("actrestart"));
  exitSystem->addAction(command("actshutdown"));
  file->addSeparator();
  file->addAction(command("actreplace"));
  file->addSeparator();
  file->addAction(command("actexit"));

  QMenu* edit = bar->addMenu(QString());
  edit->setObjectName("menuedit");
  edit->addAction(command("actstop"));
  edit->addAction(command("actstoptree"));
  edit->addAction(command("actsuspend"));
  edit->addAction(command("actresume"));
  edit->addSeparator();
  edit->addAction(command("actfind"));
  edit->addSeparator();
  edit->addAction(command("actblock"));
  edit->addAction(command("actblocklist"));
  edit->addSeparator();
  auto addPriorityMenu = [this](QMenu* parent) {
    QMenu* priority = parent->addMenu(QString());
    priority->menuAction()->setProperty("textId", base::kTextSetPriority);
    priority->menuAction()->setProperty("mnemonic", QStringLiteral("p"));
    priority->menuAction()->setProperty("rowCommand", true);
    for (const char* name :
         {"actrealtime", "acthigh", "actabovenormal", "actnormal", "actbelownormal", "actlow"}) {
      priority->addAction(command(name));
    }
    return priority;
  };
  addPriorityMenu(edit)->setObjectName("menusetpriority");
  edit->addSeparator();
  edit->addAction(command("actgoogle"));
  edit->addAction(command("actcomment"));
  edit->addSeparator();
  edit->addAction(command("actproperties"));

  QMenu* view = bar->addMenu(QString());
  view->setObjectName("menuview");
  view->addAction(command("actdll"));
  view->addSeparator();
  view->addAction(command("actinf"));
  view->addSeparator();
  view->addAction(command("acttree"));
  view->addAction(command("actflagged"));
  view->addSeparator();
  for (QAction* action : columnCommands_) view->addAction(action);
  view->addSeparator();
  view->addAction(command("actontop"));

  QMenu* help = bar->addMenu(QString());
  help->setObjectName("menuhelp");
  help->addAction(command("acthelp"));
  help->addSeparator();
  help->addAction(command("acthome"));
  help->addSeparator();
  help->addAction(command("actabout"));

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
  toolbar->addAction(command("actstop"));
  toolbar->addAction(command("actblock"));
  toolbar->addSeparator();
  toolbar->addAction(command("actdll"));
  toolbar->addAction(command("actproperties"));
  toolbar->addSeparator();
  toolbar->addAction(command("actgoogle"));

  popupMenu_ = new QMenu(this);
  popupMenu_->setObjectName("popupMenu");
  popupMenu_->addAction(command("actstop"));
  popupMenu_->addAction(command("actstoptree"));
  popupMenu_->addAction(command("actsuspend"));
  popupMenu_->addAction(command("actresume"));
  popupMenu_->addSeparator();
  addPriorityMenu(popupMenu_);
  popupMenu_->addSeparator();
  popupMenu_->addAction(command("actdll"));
  popupMenu_->addAction(command("actproperties"));
}

void MainWindow::createStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName("StatusBar1");
  bar->setSizeGripEnabled(false);
  // As high as the desktop's font needs, never lower than the design's 20 pixels.
  bar->setFixedHeight(std::max(20, bar->fontMetrics().height() + 6));
  for (std::size_t i = 0; i < panels_.size(); ++i) {
    panels_[i] = new QLabel(bar);
    panels_[i]->setObjectName(QString("StatusPanel%1").arg(i + 1));
    bar->addWidget(panels_[i]);
  }
  panels_[1]->setFixedWidth(kSecondPanelWidth);
  panels_[2]->setFixedWidth(kThirdPanelWidth);
  panels_[0]->setFixedWidth(280);
  bar->installEventFilter(this);
}

void MainWindow::setCaptions() {
  QApplication::setApplicationName(uiText(base::kTextToolName));
  setWindowTitle(uiText(base::kTextToolName));
  const auto caption = [](QAction* action) {
    const QByteArray id = action->property("textId").toByteArray();
    if (!id.isEmpty()) action->setText(QString::fromStdString(base::lookupText(id.toStdString())));
  };
  for (QAction* action : menuBar()->actions()) caption(action);
  for (QMenu* menu : findChildren<QMenu*>()) caption(menu->menuAction());
  for (auto& [name, action] : commands_) caption(action);
  // Mnemonics are given in the user-interface layer: the catalogue's texts carry none.
  assignMnemonics(menuBar()->actions());
  for (QMenu* menu : findChildren<QMenu*>()) assignMnemonics(menu->actions());
}

void MainWindow::createControls() {
  sampling::requestInspectionRights(backend_.processes);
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
  model_ = new ProcessListModel(rows_, this);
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
  connect(processList_, &ProcessListView::selectedRecordChanged, this,
          &MainWindow::selectionChanged);
  connect(infoPanel_, &InfoPanel::commentRequested, command("actcomment"), &QAction::trigger);
  connect(infoPanel_, &InfoPanel::webLookupRequested, command("actgoogle"), &QAction::trigger);

  setCaptions();
  infoPanel_->showRecord(nullptr);

  const platform::PathSyntax syntax = base::currentEnvironment().syntax;
  services_ = std::make_unique<sampling::SamplingServices>(sampling::SamplingServices{
      backend_.processes, backend_.files, backend_.clock, dispatcher_.dispatcher(), rows_, titles_,
      sampler_,
      [this](const std::string& path) {
        return knowledge::getProcessRating(databaseIndex_, backend_.registry, path);
      },
      syntax, backend_.fileSystem.executableExtension()});
  scheduler_ = std::make_unique<sampling::RefreshScheduler>(
      *services_, [this] { refreshEnded(); }, [this] { firstPopulationEnded(); });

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
    knowledge::loadBlockedNames(lists_, backend_.registry);
    blockedNamesLoaded_ = true;
    systemCommands_->loadReplaceState();
    loadOnTopSetting();
    loadWindowPlacement();
    knowledge::loadProcessDatabase(lists_, backend_.fileSystem, base::currentEnvironment().toolDir,
                                   syntax);
    databaseIndex_ = knowledge::ProcessDatabaseIndex(lists_.processDatabase, syntax);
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
    resize(placed.size());
    move(placed.topLeft());
    if (restoreMaximised_) setWindowState(windowState() | Qt::WindowMaximized);
  } else if (QScreen* screen = this->screen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  updateRowCommands();
  reportUnreadableSettings();
  scheduler_->startFirstPopulation();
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
      reasons.append(uiText(base::kTextSettingsUnreadable, *reason));
      if (hive == platform::Hive::CurrentUser) userSettingsUnreadable_ = true;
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
  if (TimingLog* log = timingLog()) log->firstPopulationEnded(rows_.size());
  processList_->fitColumnsToContents();
  refreshTimer_->start();
}

void MainWindow::onRefreshTimer() { scheduler_->refreshTick(); }

void MainWindow::onTitleTimer() { titles_.titleTick(backend_.windows.topLevelWindows()); }

void MainWindow::refreshEnded() {
  if (TimingLog* log = timingLog()) log->passEnded(rows_.size());
  model_->passEnded();
  std::optional<double> firstLoad;
  {
    std::lock_guard lock(rows_.rowLock());
    if (!rows_.empty()) firstLoad = rows_.machineLoad();
  }
  const sampling::StatusBarTexts texts = sampling::composeStatusBarTexts(
      rows_.size(), firstLoad, backend_.load.memoryStatus(), backend_.clock.decimalSeparator());
  panels_[0]->setText(QString::fromStdString(texts.processCount));
  if (texts.processorLoad) panels_[1]->setText(QString::fromStdString(*texts.processorLoad));
  if (texts.memory) panels_[2]->setText(QString::fromStdString(*texts.memory));
  if (const sampling::ProcessRecord* selected = processList_->selectedRecord()) {
    std::lock_guard lock(rows_.rowLock());
    infoPanel_->updateIntegrity(*selected);  // a verdict this pass came to
  }
  emit passEnded();
}

void MainWindow::selectionChanged() {
  infoPanel_->showRecord(processList_->selectedRecord(), rows_.rowLock());
  if (shown_) updateRowCommands();
  emit selectedRecordChanged();
}

void MainWindow::updateRowCommands() {
  const bool selected = processList_->selectedRecord() != nullptr;
  for (const char* name : {"actstop", "actstoptree", "actblock", "actrealtime", "acthigh",
                           "actabovenormal", "actnormal", "actbelownormal", "actlow", "actgoogle",
                           "actcomment", "actproperties", "actdll"}) {
    if (QAction* action = command(name)) action->setEnabled(selected);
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

bool MainWindow::askQuestion(const QString& text) {
  if (questionHandler_) return questionHandler_(text);
  return showMessageBox(this, QMessageBox::Warning, uiText(base::kTextWarning), text,
                        QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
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
  scheduler_->stopAndWait();
  fn();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == statusBar() && event->type() == QEvent::Resize) resizeStatusPanels();
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::resizeStatusPanels() {
  const int first = statusBar()->width() - kSecondPanelWidth - kThirdPanelWidth;
  panels_[0]->setFixedWidth(std::max(0, first));
}

void MainWindow::toggleInfoPanel() { infoPanel_->setVisible(command("actinf")->isChecked()); }

void MainWindow::exitTool() { close(); }

void MainWindow::toggleColumn(int column) {
  showColumn(column, columnCommands_[column]->isChecked());
}

void MainWindow::showColumn(int column, bool shown) {
  processList_->setColumnShown(column, shown);
  // A hidden column's values are not read: the passes ask only for what the list shows.
  services_->optionalReads->setColumnShown(column, shown);
}

void MainWindow::loadOnTopSetting() {
  auto key = backend_.registry.openKey(platform::Hive::CurrentUser, base::kToolKey, true);
  if (!key) return;
  const bool on = key->readNumber("Alwaysontop").value_or(0) != 0;
  command("actontop")->setChecked(on);
  if (on) applyStayOnTop(true);
  command("acttree")->setChecked(key->readNumber("TreeView").value_or(0) != 0);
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

void MainWindow::toggleAlwaysOnTop() { applyStayOnTop(command("actontop")->isChecked()); }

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
  if (auto key = backend_.registry.openKey(platform::Hive::CurrentUser, base::kToolKey, true)) {
    key->writeNumber("Alwaysontop", command("actontop")->isChecked() ? 1 : 0);
    if (shown_) key->writeString(kWindowPlacementValue, currentPlacementText().toStdString());
    key->writeNumber("TreeView", command("acttree")->isChecked() ? 1 : 0);
  }
  if (blockedNamesLoaded_) knowledge::writeBlockedNames(lists_, backend_.registry);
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
      return;
    } catch (const std::exception& error) {
      std::cerr << error.what() << '\n';
      if (!askRetrySave(uiText(base::kTextSettingsNotSaved, error.what()))) return;
    }
  }
}

QString MainWindow::currentPlacementText() const {
  // A maximised window keeps the place it comes back to when the user restores it.
  const bool maximised = isMaximized();
  const QRect inside = maximised ? normalGeometry() : geometry();
  const QPoint corner = maximised ? normalGeometry().topLeft() : pos();
  return windowPlacementText(WindowPlacement{QRect(corner, inside.size()), maximised});
}

void MainWindow::finishClose() {
  refreshTimer_->stop();
  titleTimer_->stop();
  scheduler_->stopAndWait();
  emit closing();
  saveSettingsAtClose();
}

}  // namespace ui
