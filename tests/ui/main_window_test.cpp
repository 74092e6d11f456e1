// SPDX-License-Identifier: MIT
#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#ifdef TM_TEST_LINUX_BACKEND
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "base/environment.h"
#include "knowledge/blocked_names.h"
#include "knowledge/name_lists.h"
#include "platform/fake/fake_process_source.h"
#include "platform/fake/fake_registry.h"
#ifdef TM_TEST_LINUX_BACKEND
#include "platform/linux/linux_process_table.h"
#include "platform/posix/freedesktop_desktop.h"
#include "platform/posix/sqlite_registry.h"
#endif
#include "sampling/sampling_fixture.h"
#include "support/test_support.h"
#include "ui/main_window.h"
#include "ui/process_list_view.h"
#include "ui/shipped_files.h"
#include "ui/system_commands.h"
#include "ui/window_fixture.h"

namespace {

using testsupport::WindowFixture;
using ui::Command;

// What the user does about a replaced settings file before choosing Retry.
enum class OnRetry { LeaveIt, MoveItAway, PutOwnBack };

}  // namespace

// A file's bytes, empty when it cannot be read.
[[maybe_unused]] static std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void firstStartShowsDefaultsAndFillsTheList() {
    WindowFixture f;
    addProcess(f.processes, 0, "[System Process]", "");
    addProcess(f.processes, 77, "bash", "/usr/bin/bash");
    ui::MainWindow& window = f.window();
    QCOMPARE(window.windowTitle(), QString("Task Manager"));
    QVERIFY(window.creationError().isEmpty());
    QVERIFY(!window.command(Command::AlwaysOnTop).isChecked());
    QVERIFY(!window.command(Command::ReplaceTaskManager).isChecked());
    for (sampling::ListColumn hidden :
         {sampling::kColumnExecutable, sampling::kColumnPriority, sampling::kColumnThreads,
          sampling::kColumnCompany, sampling::kColumnStarted, sampling::kColumnPid,
          sampling::kColumnUser, sampling::kColumnState, sampling::kColumnCommandLine,
          sampling::kColumnDiskIo, sampling::kColumnIntegrity}) {
      QVERIFY2(!window.columnCommand(hidden).isChecked(), ui::columnCommandInfo(hidden).name);
    }
    // No hidden column costs a read.
    QCOMPARE(window.samplingServices().optionalReads->fields(), 0u);
    for (sampling::ListColumn shown :
         {sampling::kColumnName, sampling::kColumnRating, sampling::kColumnCpu,
          sampling::kColumnCpuTime, sampling::kColumnMemUsage}) {
      QVERIFY2(window.columnCommand(shown).isChecked(), ui::columnCommandInfo(shown).name);
    }
    // Every command is wired to what carries it out (they are created disabled). Show Details
    // comes with the details window, which the program creates beside the main window.
    // Replace Task Manager is disabled on Linux (its tooltip says why).
    QVERIFY(!window.command(Command::ReplaceTaskManager).isEnabled());
    for (Command command : {Command::NewTask,        Command::Restart,
                            Command::ShutDown,       Command::Exit,
                            Command::EndProcess,     Command::BlockProcess,
                            Command::BlockList,      Command::PriorityRealtime,
                            Command::PriorityHigh,   Command::PriorityAboveNormal,
                            Command::PriorityNormal, Command::PriorityBelowNormal,
                            Command::PriorityLow,    Command::WebLookup,
                            Command::Comment,        Command::Properties,
                            Command::AlwaysOnTop,    Command::HelpContents,
                            Command::HomePage,       Command::About}) {
      QVERIFY2(window.command(command).isEnabled(), ui::commandName(command));
    }

    window.show();
    QTRY_COMPARE(f.rows().size(), std::size_t{2});
    // The first refresh pass comes one second after the population, then fills the status bar.
    QTRY_VERIFY_WITH_TIMEOUT(!window.statusPanels()[0]->text().isEmpty(), 5000);
    QVERIFY(window.statusPanels()[0]->text().endsWith(" 2"));
    QVERIFY(f.questions.isEmpty() && f.messages.isEmpty());  // no box was shown
    window.close();
  }

  // Every command's caption with its letter, its keys, whether it is checked and enabled when
  // the window is created (before it is shown: no row is selected yet), and its picture.
  void everyCommandHasItsCaptionKeysAndState_data() {
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QList<QKeySequence>>("keys");
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("picture");
    const QList<QKeySequence> none;
    const auto standard = [](QKeySequence::StandardKey key) {
      return QList<QKeySequence>{QKeySequence(key)};
    };
    int rows = 0;
    const auto row = [&](Command command, const char* caption, const QList<QKeySequence>& keys,
                         bool checkable, bool enabled, bool picture = false) {
      QTest::newRow(ui::commandName(command))
          << command << QString(caption) << keys << checkable << enabled << picture;
      ++rows;
    };
    row(Command::NewTask, "&New Task (Run...)", none, false, true);
    // Not in a menu: it carries the session menu's caption and letter.
    row(Command::SessionMenu, "Shut Down or Restart", none, false, true);
    row(Command::Restart, "&Restart Computer", none, false, true);
    row(Command::ShutDown, "&Shut Down Computer", none, false, true);
    row(Command::ReplaceTaskManager, "&Replace Task Manager", none, true, false);
    // The key of command_keys.txt, which the platform theme's Quit key may lack.
    row(Command::Exit, "E&xit", {QKeySequence(Qt::CTRL | Qt::Key_Q)}, false, true);
    row(Command::EndProcess, "&End Process", standard(QKeySequence::Delete), false, true, true);
    row(Command::EndProcessTree, "End Process &Tree", none, false, true);
    row(Command::Suspend, "&Suspend", none, false, false);
    row(Command::Resume, "Resu&me", none, false, false);
    row(Command::Find, "&Find...", standard(QKeySequence::Find), false, true);
    row(Command::FindOpenFile, "Find &Open File or Module...",
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F)}, false, true);
    row(Command::TreeView, "&Tree View", none, true, true);
    row(Command::OnlyFlagged, "&Only Flagged Processes", none, true, true);
    row(Command::BlockProcess, "&Block Process", none, false, true, true);
    row(Command::BlockList, "B&lock List", none, false, true);
    // Not in a menu: it carries the priority menus' caption and letter.
    row(Command::SetPriority, "Set Priority", none, false, true);
    row(Command::PriorityRealtime, "&Realtime", none, true, true);
    row(Command::PriorityHigh, "&High", none, true, true);
    row(Command::PriorityAboveNormal, "&AboveNormal", none, true, true);
    row(Command::PriorityNormal, "&Normal", none, true, true);
    row(Command::PriorityBelowNormal, "&BelowNormal", none, true, true);
    row(Command::PriorityLow, "&Low", none, true, true);
    // Enabled for a selected row; the I/O priorities only for a process whose I/O priority the
    // system tells.
    row(Command::SetAffinity, "Set &Affinity...", none, false, false);
    // Not in a menu: it carries the I/O priority menus' caption and letter.
    row(Command::SetIoPriority, "I/O Priority", none, false, true);
    row(Command::IoPriorityRealtime, "&Real time", none, true, false);
    row(Command::IoPriorityHigh, "&High", none, true, false);
    row(Command::IoPriorityNormal, "&Normal", none, true, false);
    row(Command::IoPriorityLow, "&Low", none, true, false);
    row(Command::IoPriorityIdle, "&Idle", none, true, false);
    row(Command::WebLookup, "&Google it", none, false, true, true);
    row(Command::Comment, "&Comment it", none, false, true);
    row(Command::Properties, "P&roperties",
        {QKeySequence(Qt::ALT | Qt::Key_Return), QKeySequence(Qt::ALT | Qt::Key_Enter)}, false,
        true, true);
    // Enabled with the details window, which the program creates beside the main window.
    row(Command::ShowDetails, "Show &Details", none, false, false, true);
    row(Command::ShowPerformance, "Performance Dash&board", none, false, true);
    // Hidden, hence disabled.
    row(Command::InfoPanel, "In&fo Panel", none, true, false);
    row(Command::AlwaysOnTop, "Al&ways on top", none, true, true);
    row(Command::HelpContents, "&Help Contents", standard(QKeySequence::HelpContents), false, true,
        true);
    row(Command::HomePage, "Home &Page", none, false, true);
    row(Command::About, "&About", none, false, true);
    row(Command::Refresh, "", standard(QKeySequence::Refresh), false, true);
    row(Command::OpenMenuBar, "", {QKeySequence(Qt::Key_F10)}, false, true);
    QCOMPARE(rows, ui::kCommandCount);
  }

  void everyCommandHasItsCaptionKeysAndState() {
    QFETCH(Command, command);
    QFETCH(QString, caption);
    QFETCH(QList<QKeySequence>, keys);
    QFETCH(bool, checkable);
    QFETCH(bool, enabled);
    QFETCH(bool, picture);
    WindowFixture f;
    const ui::MainWindow& window = f.window();
    const QAction& action = window.command(command);
    QCOMPARE(action.text(), caption);
    QCOMPARE(action.shortcuts(), keys);
    QCOMPARE(action.isCheckable(), checkable);
    QCOMPARE(action.isEnabled(), enabled);
    QCOMPARE(!action.icon().isNull(), picture);
  }

  // Every command and column toggle is an action of its own, found by its name.
  void everyCommandIsAnActionOfItsOwnNamedForWhatItDoes() {
    WindowFixture f;
    ui::MainWindow& window = f.window();
    QList<QAction*> actions;
    for (int index = 0; index < ui::kCommandCount; ++index) {
      actions << &window.command(static_cast<Command>(index));
    }
    for (int column = 0; column < sampling::kColumnCount; ++column) {
      actions << &window.columnCommand(static_cast<sampling::ListColumn>(column));
    }
    QSet<QString> names;
    for (QAction* action : actions) {
      const QString name = action->objectName();
      QVERIFY2(name.endsWith("Command") && name.size() > 7, qPrintable(name));
      QVERIFY2(!names.contains(name), qPrintable(name));
      names.insert(name);
      QCOMPARE(window.findChild<QAction*>(name), action);
    }
    QCOMPARE(window.columnCommand(sampling::kColumnPid).objectName(), QString("pidColumnCommand"));
    QCOMPARE(window.command(Command::WebLookup).objectName(), QString("webLookupCommand"));
  }

  // Every column has its command in the View menu, in column order, with the column's caption;
  // showing a column that needs a read of its own makes the passes read it.
  void theColumnChooserHasEveryColumn() {
    WindowFixture f;
    ui::MainWindow& window = f.window();
    QMenu* view = window.menuBar()->findChild<QMenu*>("menuview");
    QVERIFY(view);
    QStringList captions;
    const QList<QAction*> others{&window.command(Command::AlwaysOnTop),
                                 &window.command(Command::TreeView),
                                 &window.command(Command::OnlyFlagged)};
    for (QAction* action : view->actions()) {
      if (action->isCheckable() && action->isVisible() && !others.contains(action)) {
        captions << action->text().remove(u'&');
      }
    }
    QCOMPARE(captions,
             QStringList({"Name", "Rating", "Executable", "Priority", "Threads", "CPU", "CPU Time",
                          "Mem Usage", "Company", "Started", "PID", "User", "State", "Command Line",
                          "Disk I/O", "Integrity", "Private Memory"}));
    const auto& reads = *window.samplingServices().optionalReads;
    window.columnCommand(sampling::kColumnUser).trigger();
    QCOMPARE(reads.fields(), std::uint32_t{platform::kStatusUser});
    QVERIFY(window.processList()->isColumnShown(sampling::kColumnUser));
    window.columnCommand(sampling::kColumnDiskIo).trigger();
    window.columnCommand(sampling::kColumnPid).trigger();
    QCOMPARE(reads.fields(), std::uint32_t{platform::kStatusUser | platform::kStatusIo});
    window.columnCommand(sampling::kColumnUser).trigger();
    QCOMPARE(reads.fields(), std::uint32_t{platform::kStatusIo});
    QVERIFY(!window.processList()->isColumnShown(sampling::kColumnUser));
    window.show();
    window.close();
    auto columns = f.desktop.registry.openKey(platform::Hive::CurrentUser,
                                              std::string(base::kToolKey) + "\\Column", false);
    QVERIFY(columns);
    QCOMPARE(columns->readString(""), std::optional<std::string>("0,1,5,6,7,"));
    QCOMPARE(columns->readString("ColumnExtra"), std::optional<std::string>("10,14,"));

    // The next start shows them again, and reads what they need.
    ui::MainWindow again(f.backend);
    QVERIFY(again.columnCommand(sampling::kColumnPid).isChecked());
    QVERIFY(again.columnCommand(sampling::kColumnDiskIo).isChecked());
    QVERIFY(again.processList()->isColumnShown(sampling::kColumnDiskIo));
    QCOMPARE(again.samplingServices().optionalReads->fields(), std::uint32_t{platform::kStatusIo});
    again.columnCommand(sampling::kColumnPid).trigger();
    again.columnCommand(sampling::kColumnDiskIo).trigger();
    again.show();
    again.close();
  }

  // Nothing stands in the processor-load panel before the first pass; the first population takes
  // the machine's counters, so that the first figure is the load over the first interval (not
  // since the system started), and later ones the load over each interval.
  void firstProcessorLoadShownIsTheLoadOfTheFirstInterval() {
    WindowFixture f;
    addProcess(f.processes, 0, "[System Process]", "");
    addProcess(f.processes, 77, "bash", "/usr/bin/bash");
    constexpr std::uint64_t kSecond = testsupport::kSecond;
    testsupport::ScriptedLoad& load = f.desktop.load;
    load.setMachine(750 * kSecond, 1000 * kSecond, 4);  // a quarter busy since boot
    ui::MainWindow& window = f.window();
    QSignalSpy passes(&window, &ui::MainWindow::passEnded);
    window.show();
    // The rows come after the population took the counters.
    QTRY_COMPARE(f.rows().size(), std::size_t{2});
    QCOMPARE(window.statusPanels()[1]->text(), QString());
    load.setMachine(751 * kSecond, 1004 * kSecond, 4);  // three of four processors busy
    QVERIFY(passes.wait(5000));
    QCOMPARE(window.statusPanels()[1]->text(), QString("CPU Usage: 75.0%"));
    {
      // The idle row shows the idle share of the same interval.
      const auto lock = f.rows().read();
      QCOMPARE(f.rows().at(0).cpu, 25.0);
    }
    load.setMachine(753 * kSecond, 1008 * kSecond, 4);  // then two of four
    QVERIFY(passes.wait(5000));
    QCOMPARE(window.statusPanels()[1]->text(), QString("CPU Usage: 50.0%"));
    window.close();
  }

  void statusBarGivesTheRestToTheFirstPanel() {
    WindowFixture f;
    ui::MainWindow& window = f.window();
    window.resize(700, 400);
    window.show();
    window.statusBar()->resize(700, 20);
    QTRY_COMPARE(window.statusPanels()[0]->width(), 320);
    QCOMPARE(window.statusPanels()[1]->width(), 180);
    QCOMPARE(window.statusPanels()[2]->width(), 200);
    window.close();
  }

  void closeSavesTheSettingsAndTheNextStartRestoresThem() {
    // The fixture's services and settings; each start is a window of its own over them.
    WindowFixture f;
    ui::Backend& backend = f.backend;
    platform::fake::FakeRegistry& registry = f.desktop.registry;
    {
      ui::MainWindow window(backend);
      window.lists().blockedNames = {"xmrig", "minerd"};
      window.columnCommand(sampling::kColumnThreads).trigger();
      window.command(Command::AlwaysOnTop).trigger();
      window.show();
      window.close();
    }
    auto tool = registry.openKey(platform::Hive::CurrentUser, base::kToolKey, false);
    QVERIFY(tool);
    QCOMPARE(tool->readNumber("Alwaysontop"), std::optional<std::int32_t>(1));
    auto blocked = registry.openKey(platform::Hive::CurrentUser, knowledge::kBlockedKey, false);
    QVERIFY(blocked);
    QCOMPARE(blocked->valueNames(), (std::vector<std::string>{"xmrig", "minerd"}));

    ui::MainWindow again(backend);
    QVERIFY(again.columnCommand(sampling::kColumnThreads).isChecked());
    QVERIFY(again.command(Command::AlwaysOnTop).isChecked());
    QCOMPARE(again.lists().blockedNames, (std::vector<std::string>{"xmrig", "minerd"}));
    again.command(Command::AlwaysOnTop).trigger();
    again.columnCommand(sampling::kColumnThreads).trigger();
    again.lists().blockedNames.clear();
    again.close();
    blocked = registry.openKey(platform::Hive::CurrentUser, knowledge::kBlockedKey, false);
    QVERIFY(blocked);  // emptied, but there
    QVERIFY(blocked->valueNames().empty());
  }

  void aSaveThatFailsAtCloseAsksToRetryOrQuit_data() {
    QTest::addColumn<bool>("retry");
    QTest::newRow("retry") << true;
    QTest::newRow("quit without saving") << false;
  }

  void aSaveThatFailsAtCloseAsksToRetryOrQuit() {
    QFETCH(bool, retry);
    WindowFixture f;
    platform::fake::FakeRegistry& registry = f.desktop.registry;
    knowledge::writeBlockedNames(blockedList({"old1", "old2"}), registry);
    {
      ui::MainWindow& window = f.window();
      f.lists().blockedNames = {"new1", "new2", "new3"};
      window.command(Command::AlwaysOnTop).trigger();
      QStringList asked;
      window.setSaveFailureHandler([&](const QString& text) {
        asked << text;
        registry.setFailWrites(false);  // the disk has room again
        return retry;
      });
      window.show();
      registry.failWritesAfter(2);  // the save fails half-way through the block list
      window.close();
      registry.setFailWrites(false);
      QCOMPARE(asked.size(), 1);
      QVERIFY2(asked.first().startsWith("The settings could not be saved ("),
               qPrintable(asked.first()));
    }
    knowledge::SharedNameLists stored;
    knowledge::loadBlockedNames(stored, registry);
    auto tool = registry.openKey(platform::Hive::CurrentUser, base::kToolKey, false);
    QVERIFY(tool);
    if (retry) {
      QCOMPARE(stored.blockedNames, (std::vector<std::string>{"new1", "new2", "new3"}));
      QCOMPARE(tool->readNumber("Alwaysontop"), std::optional<std::int32_t>(1));
    } else {
      QCOMPARE(stored.blockedNames, (std::vector<std::string>{"old1", "old2"}));
      QCOMPARE(tool->readNumber("Alwaysontop").value_or(0), 0);
    }
    tool->deleteValue("Alwaysontop");
  }

#ifdef TM_TEST_LINUX_BACKEND
  void aStoreLockedByAnotherProgramAtCloseIsToldAfterAboutASecond() {
    testsupport::TempDir dir;
    const std::string file = dir.file("registry.db");
    platform::posix::SqliteRegistry store(file, dir.file("machine.db"));
    knowledge::writeBlockedNames(blockedList({"old"}), store);
    // The fixture's services but the settings, which are in a real store.
    WindowFixture f;
    testsupport::FakeDesktop& d = f.desktop;
    ui::Backend backend{f.processes, store,  d.folders, d.clock,   d.fileSystem,
                        d.files,     d.load, d.windows, d.services};
    ui::MainWindow window(backend);
    window.lists().blockedNames = {"new"};
    QStringList asked;
    window.setSaveFailureHandler([&](const QString& text) {
      asked << text;
      return false;
    });
    window.show();

    sqlite3* other = nullptr;  // another program, holding the write lock
    QCOMPARE(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    QElapsedTimer waited;
    waited.start();
    window.close();
    const qint64 frozenMs = waited.elapsed();
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked.first().contains("locked"), qPrintable(asked.first()));
    // About a second, with room for a loaded machine; it was fifteen.
    QVERIFY2(frozenMs < 3000, qPrintable(QString::number(frozenMs)));
    knowledge::SharedNameLists stored;
    knowledge::loadBlockedNames(stored, store);
    QCOMPARE(stored.blockedNames, (std::vector<std::string>{"old"}));
  }
#endif

#ifdef TM_TEST_LINUX_BACKEND
  // The settings file replaced by another while the tool runs: the save at close cannot go into
  // it, and the window asks as it does for a locked store, saying what is not saved; the file
  // that is there now is left as it is. Retry opens the path again: once the user has moved the
  // other file away (or put the tool's own file back) the save goes through; a file still not
  // the tool's is asked about again.
  void aSettingsFileReplacedWhileTheToolRunsIsToldAtClose_data() {
    QTest::addColumn<bool>("foreignDatabase");  // else a text file
    QTest::addColumn<bool>("readMeanwhile");    // the window read a setting after the change
    QTest::addColumn<int>("onRetry");           // what the user does before the first Retry
    const int leave = static_cast<int>(OnRetry::LeaveIt);
    const int away = static_cast<int>(OnRetry::MoveItAway);
    const int back = static_cast<int>(OnRetry::PutOwnBack);
    QTest::newRow("another program's database, still there") << true << false << leave;
    QTest::newRow("another program's database, read since") << true << true << leave;
    QTest::newRow("a text file, still there") << false << false << leave;
    QTest::newRow("a text file, read since") << false << true << leave;
    QTest::newRow("another program's database, moved away") << true << false << away;
    QTest::newRow("another program's database, read since, moved away") << true << true << away;
    QTest::newRow("a text file, moved away") << false << false << away;
    QTest::newRow("a text file, read since, moved away") << false << true << away;
    QTest::newRow("another program's database, own file put back") << true << false << back;
    QTest::newRow("a text file, read since, own file put back") << false << true << back;
  }

  void aSettingsFileReplacedWhileTheToolRunsIsToldAtClose() {
    QFETCH(bool, foreignDatabase);
    QFETCH(bool, readMeanwhile);
    QFETCH(int, onRetry);
    const auto action = static_cast<OnRetry>(onRetry);
    testsupport::TempDir dir;
    const std::string file = dir.file("registry.db");
    const std::string own = dir.file("own.db");
    const std::string movedAway = dir.file("moved-away");
    platform::posix::SqliteRegistry store(file, dir.file("machine.db"));
    knowledge::writeBlockedNames(blockedList({"old"}), store);
    WindowFixture f;
    testsupport::FakeDesktop& d = f.desktop;
    ui::Backend backend{f.processes, store,  d.folders, d.clock,   d.fileSystem,
                        d.files,     d.load, d.windows, d.services};
    ui::MainWindow window(backend);
    QStringList asked;
    bool userActed = action == OnRetry::LeaveIt;
    window.setSaveFailureHandler([&](const QString& text) {
      asked << text;
      if (asked.size() == 1 && action != OnRetry::LeaveIt) {
        userActed = std::rename(file.c_str(), movedAway.c_str()) == 0 &&
                    (action != OnRetry::PutOwnBack || std::rename(own.c_str(), file.c_str()) == 0);
      }
      return asked.size() < 2;  // Retry once, then quit without saving
    });
    window.show();
    window.lists().blockedNames = {"old", "new"};

    const std::string replacement = dir.file("replacement");
    if (foreignDatabase) {
      sqlite3* other = nullptr;
      QCOMPARE(sqlite3_open(replacement.c_str(), &other), SQLITE_OK);
      QCOMPARE(sqlite3_exec(other, "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES('x')",
                            nullptr, nullptr, nullptr),
               SQLITE_OK);
      sqlite3_close(other);
    } else {
      dir.write("replacement", "[settings]\nnot=a database\n");
    }
    const std::string before = fileBytes(replacement);
    // The tool's own file is kept aside (a hard link) where the user may put it back.
    if (action == OnRetry::PutOwnBack) QCOMPARE(::link(file.c_str(), own.c_str()), 0);
    QCOMPARE(std::rename(replacement.c_str(), file.c_str()), 0);
    if (readMeanwhile) {
      QVERIFY(!store.openKey(platform::Hive::CurrentUser, knowledge::kBlockedKey, false));
    }
    window.close();

    QVERIFY(userActed);
    QCOMPARE(asked.size(), action == OnRetry::LeaveIt ? 2 : 1);
    for (const QString& question : asked) {
      QVERIFY2(question.startsWith("The settings could not be saved ("), qPrintable(question));
      QVERIFY2(question.contains("no longer this tool's settings file. Not saved: the block list"),
               qPrintable(question));
      QVERIFY2(question.contains(foreignDatabase ? "another program" : "not a database"),
               qPrintable(question));
    }
    // The other program's file is never written into, wherever the user put it.
    QCOMPARE(fileBytes(action == OnRetry::LeaveIt ? file : movedAway), before);
    if (action == OnRetry::LeaveIt) return;
    // What the retry saved is in the file now at the path, read by a store of its own.
    platform::posix::SqliteRegistry reread(file, dir.file("machine.db"));
    QCOMPARE(reread.unavailableReason(platform::Hive::CurrentUser), std::nullopt);
    knowledge::SharedNameLists stored;
    knowledge::loadBlockedNames(stored, reread);
    QCOMPARE(stored.blockedNames, (std::vector<std::string>{"old", "new"}));
  }
#endif

#ifdef TM_TEST_LINUX_BACKEND
  // F1 through the real desktop's opener, with a stand-in xdg-open on the path that fails as one
  // does without any opener (and launches a message bus on the way): the window says what failed
  // and why, and the bus helper that the run started does not outlive the desktop.
  void helpThatCannotBeOpenedIsToldAndLeavesNoBusBehind() {
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir.file("bin"));
    std::filesystem::create_symlink("/bin/sleep", dir.file("bin/dbus-launch"));
    dir.write("bin/xdg-open", "#!/bin/sh\n'" + dir.file("bin/dbus-launch") +
                                  "' 1000 </dev/null >/dev/null 2>&1 &\n"
                                  "echo \"xdg-open: no method available for opening '$1'\" >&2\n"
                                  "sleep 0.3\nexit 3\n");
    QCOMPARE(::chmod(dir.file("bin/xdg-open").c_str(), 0700), 0);
    const QByteArray path = qgetenv("PATH");
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });
    qputenv("PATH", QByteArray::fromStdString(dir.file("bin")) + ":" + path);

    std::vector<platform::posix::DesktopOpener::Helper> helpers;
    {
      platform::posix::FreedesktopDesktop desktop(
          {}, [] { return platform::linuxos::readProcessTable("/proc"); });
      WindowFixture f;
      testsupport::FakeDesktop& d = f.desktop;
      ui::Backend backend{f.processes, d.registry, d.folders, d.clock, d.fileSystem,
                          d.files,     d.load,     d.windows, desktop};
      ui::MainWindow window(backend);
      QStringList errors;
      auto* commands = window.findChild<ui::SystemCommands*>();
      QVERIFY(commands);
      commands->setErrorHandler([&](const QString& text) { errors << text; });
      window.command(Command::HelpContents).trigger();
      QCOMPARE(errors.size(), 1);
      QVERIFY2(errors.first().startsWith("The desktop could not open file://"),
               qPrintable(errors.first()));
      QVERIFY2(errors.first().contains("no program that opens it is installed"),
               qPrintable(errors.first()));
      QVERIFY2(errors.first().contains("no method available for opening"),
               qPrintable(errors.first()));
      for (const auto& process : platform::linuxos::readProcessTable("/proc")) {
        if (process.name != "dbus-launch") continue;
        std::ifstream in("/proc/" + std::to_string(process.pid) + "/cmdline");
        const std::string arguments{std::istreambuf_iterator<char>(in), {}};
        if (arguments.starts_with(dir.file("bin/dbus-launch"))) {
          helpers.push_back({process.pid, process.start});
        }
      }
      QCOMPARE(helpers.size(), std::size_t{1});
      window.close();
    }
    const auto running = [&] {
      for (const auto& process : platform::linuxos::readProcessTable("/proc")) {
        if (process.pid == helpers[0].pid && process.start == helpers[0].start &&
            process.state != 'Z') {
          return true;
        }
      }
      return false;
    };
    QTRY_VERIFY(!running());
  }
#endif

  // A language setting that names a file outside the language folder falls back to English at
  // start-up; the window says so, not only standard error.
  void aLanguageThatWasRefusedIsToldInTheWindow() {
    WindowFixture f;
    testsupport::FakeDesktop& d = f.desktop;
    d.registry.openKey(platform::Hive::CurrentUser, base::kSuiteKey, true)
        ->writeString("Language", "../outside.lng");
    base::installEnvironment(base::buildEnvironment(d.folders, d.fileSystem, d.registry));
    {
      ui::MainWindow& window = f.window();
      window.setSaveFailureHandler([](const QString&) { return false; });
      window.show();
      QVERIFY2(window.settingsProblem().contains("../outside.lng"),
               qPrintable(window.settingsProblem()));
      QTRY_VERIFY(window.findChild<QMessageBox*>() != nullptr);
      window.close();
    }
  }

  // Settings that can be read but not written: they apply (the stored block list among them),
  // the window says at start that changes cannot be saved, and asks at close.
  void readOnlySettingsApplyAndTheCloseAsks() {
    WindowFixture f;
    platform::fake::FakeRegistry& registry = f.desktop.registry;
    knowledge::writeBlockedNames(blockedList({"kept"}), registry);
    registry.openKey(platform::Hive::CurrentUser, base::kToolKey, true)
        ->writeNumber("Alwaysontop", 1);
    registry.setHiveReadOnly(platform::Hive::CurrentUser, "registry.db: read-only for this user");
    {
      ui::MainWindow& window = f.window();
      QCOMPARE(f.lists().blockedNames, (std::vector<std::string>{"kept"}));
      QVERIFY(window.command(Command::AlwaysOnTop).isChecked());
      QStringList asked;
      window.setSaveFailureHandler([&](const QString& text) {
        asked << text;
        return false;
      });
      window.show();
      QVERIFY2(window.settingsProblem().contains("cannot be changed (registry.db: read-only"),
               qPrintable(window.settingsProblem()));
      f.lists().blockedNames = {"kept", "new"};
      window.close();
      QCOMPARE(asked.size(), 1);
      QVERIFY2(asked.first().contains("read-only"), qPrintable(asked.first()));
    }
    registry.setHiveReadOnly(platform::Hive::CurrentUser, {});
    auto blocked = registry.openKey(platform::Hive::CurrentUser, knowledge::kBlockedKey, false);
    QCOMPARE(blocked->valueNames(), (std::vector<std::string>{"kept"}));
  }

  void settingsThatCannotBeReadAreToldOnceAndNotWritten() {
    WindowFixture f;
    platform::fake::FakeRegistry& registry = f.desktop.registry;
    knowledge::writeBlockedNames(blockedList({"kept"}), registry);
    auto blocked = registry.openKey(platform::Hive::CurrentUser, knowledge::kBlockedKey, false);
    registry.setHiveOpenable(platform::Hive::CurrentUser, false, "registry.db: damaged page");
    {
      ui::MainWindow& window = f.window();
      QVERIFY(window.settingsProblem().isEmpty());
      window.show();
      QVERIFY2(window.settingsProblem().startsWith(
                   "The stored settings could not be read (registry.db: damaged page)"),
               qPrintable(window.settingsProblem()));
      QTRY_VERIFY(window.findChild<QMessageBox*>() != nullptr);
      QCOMPARE(window.findChild<QMessageBox*>()->text(), window.settingsProblem());
      f.lists().blockedNames = {"other"};
      bool asked = false;
      window.setSaveFailureHandler([&](const QString&) {
        asked = true;
        return false;
      });
      window.close();
      QVERIFY(!asked);
    }
    registry.setHiveOpenable(platform::Hive::CurrentUser, true);
    QCOMPARE(blocked->valueNames(), (std::vector<std::string>{"kept"}));
  }

  void missingProcessDatabaseIsReportedAndTheWindowStillRuns() {
    // The fixture's record and services, but a tool folder without the shipped files.
    WindowFixture f;
    platform::fake::FakeFolders bare;
    bare.setExecutablePath("/opt/tm/tasksmanager");
    platform::fake::FakeFileSystem noFiles;
    addProcess(f.processes, 5, "tool", "/usr/bin/tool");
    testsupport::FakeDesktop& d = f.desktop;
    ui::Backend backend{f.processes, d.registry, bare,      d.clock,   noFiles,
                        d.files,     d.load,     d.windows, d.services};
    ui::MainWindow window(backend);
    QVERIFY(window.creationError().contains("process.dat"));
    window.show();
    QTRY_COMPARE(window.rows().size(), std::size_t{1});
    QCOMPARE(window.rows().at(0).rating, -1);
    window.close();
  }

 private:
  static void addProcess(platform::fake::FakeProcessSource& processes, std::uint32_t id,
                         const std::string& name, const std::string& path) {
    platform::fake::FakeProcess p;
    p.processId = id;
    p.exeFile = name;
    p.executablePath = path;
    processes.add(p);
  }

  static knowledge::SharedNameLists blockedList(std::vector<std::string> names) {
    knowledge::SharedNameLists lists;
    lists.blockedNames = std::move(names);
    return lists;
  }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
