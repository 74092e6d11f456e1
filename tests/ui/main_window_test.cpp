// SPDX-License-Identifier: MIT
#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

#include <fstream>
#include <iterator>

#ifdef TM_TEST_LINUX_BACKEND
#include <sqlite3.h>
#endif

#include "base/environment.h"
#include "knowledge/blocked_names.h"
#include "knowledge/name_lists.h"
#include "platform/fake/fake_file_info_source.h"
#include "platform/fake/fake_process_source.h"
#include "platform/fake/fake_registry.h"
#include "platform/fake/fake_window_source.h"
#ifdef TM_TEST_LINUX_BACKEND
#include "platform/linux/linux_registry.h"
#endif
#include "sampling/sampling_fixture.h"
#include "support/test_support.h"
#include "ui/main_window.h"
#include "ui/process_list_view.h"
#include "ui/shipped_files.h"

namespace {}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { desktop_.install(); }

  void cleanupTestCase() { base::releaseEnvironment(); }

  void firstStartShowsDefaultsAndFillsTheList() {
    platform::fake::FakeProcessSource processes;
    addProcess(processes, 0, "[System Process]", "");
    addProcess(processes, 77, "bash", "/usr/bin/bash");
    ui::Backend backend = desktop_.backendWith(processes);
    knowledge::SharedNameLists lists;
    ui::MainWindow window(backend, lists);
    QCOMPARE(window.windowTitle(), QString("Task Manager"));
    QVERIFY(window.creationError().isEmpty());
    QVERIFY(!window.command("actontop")->isChecked());
    QVERIFY(!window.command("actreplace")->isChecked());
    for (const char* hidden :
         {"actpath", "actpriority", "actthreads", "actcompany", "actstarted", "actpid", "actuser",
          "actstate", "actcmdline", "actdiskio", "actintegrity"}) {
      QVERIFY2(!window.command(hidden)->isChecked(), hidden);
    }
    // No hidden column costs a read.
    QCOMPARE(window.samplingServices().optionalReads->fields(), 0u);
    for (const char* shown : {"actname", "actrating", "actcpu", "actcputime", "actmemory"}) {
      QVERIFY2(window.command(shown)->isChecked(), shown);
    }
    // Every command is wired to what carries it out (they are created disabled). Show Details
    // comes with the details window, which the program creates beside the main window.
    // Replace Task Manager is disabled on Linux (its tooltip says why).
    QVERIFY(!window.command("actreplace")->isEnabled());
    for (const char* name :
         {"actrun",        "actrestart",     "actshutdown", "actexit",   "actstop",
          "actblock",      "actblocklist",   "actrealtime", "acthigh",   "actabovenormal",
          "actnormal",     "actbelownormal", "actlow",      "actgoogle", "actcomment",
          "actproperties", "actontop",       "acthelp",     "acthome",   "actabout"}) {
      QVERIFY2(window.command(name) && window.command(name)->isEnabled(), name);
    }

    window.show();
    QTRY_COMPARE(window.rows().size(), std::size_t{2});
    // The first refresh pass comes one second after the population, then fills the status bar.
    QTRY_VERIFY_WITH_TIMEOUT(!window.statusPanels()[0]->text().isEmpty(), 5000);
    QVERIFY(window.statusPanels()[0]->text().endsWith(" 2"));
    window.close();
  }

  // Every column has its command in the View menu, in column order, with the column's caption;
  // showing a column that needs a read of its own makes the passes read it.
  void theColumnChooserHasEveryColumn() {
    platform::fake::FakeProcessSource processes;
    ui::Backend backend = desktop_.backendWith(processes);
    knowledge::SharedNameLists lists;
    ui::MainWindow window(backend, lists);
    QMenu* view = window.menuBar()->findChild<QMenu*>("menuview");
    QVERIFY(view);
    QStringList captions;
    for (QAction* action : view->actions()) {
      const QString name = action->objectName();
      if (action->isCheckable() && action->isVisible() && name != "actontop" && name != "acttree" &&
          name != "actflagged") {
        captions << action->text().remove(u'&');
      }
    }
    QCOMPARE(captions, QStringList({"Name", "Rating", "Executable", "Priority", "Threads", "CPU",
                                    "CPU Time", "Mem Usage", "Company", "Started", "PID", "User",
                                    "State", "Command Line", "Disk I/O", "Integrity"}));
    const auto& reads = *window.samplingServices().optionalReads;
    window.command("actuser")->trigger();
    QCOMPARE(reads.fields(), std::uint32_t{platform::kStatusUser});
    QVERIFY(window.processList()->isColumnShown(sampling::kColumnUser));
    window.command("actdiskio")->trigger();
    window.command("actpid")->trigger();
    QCOMPARE(reads.fields(), std::uint32_t{platform::kStatusUser | platform::kStatusIo});
    window.command("actuser")->trigger();
    QCOMPARE(reads.fields(), std::uint32_t{platform::kStatusIo});
    QVERIFY(!window.processList()->isColumnShown(sampling::kColumnUser));
    window.show();
    window.close();
    auto columns = registry_.openKey(platform::Hive::CurrentUser,
                                     std::string(base::kToolKey) + "\\Column", false);
    QVERIFY(columns);
    QCOMPARE(columns->readString(""), std::optional<std::string>("0,1,5,6,7,"));
    QCOMPARE(columns->readString("ColumnExtra"), std::optional<std::string>("10,14,"));

    // The next start shows them again, and reads what they need.
    ui::MainWindow again(backend, lists);
    QVERIFY(again.command("actpid")->isChecked());
    QVERIFY(again.command("actdiskio")->isChecked());
    QVERIFY(again.processList()->isColumnShown(sampling::kColumnDiskIo));
    QCOMPARE(again.samplingServices().optionalReads->fields(), std::uint32_t{platform::kStatusIo});
    again.command("actpid")->trigger();
    again.command("actdiskio")->trigger();
    again.show();
    again.close();
  }

  // Nothing stands in the processor-load panel before the first pass; the first figure is the
  // load since the system started, and later ones the load over each interval.
  void firstProcessorLoadShownIsTheLoadSinceBoot() {
    platform::fake::FakeProcessSource processes;
    addProcess(processes, 0, "[System Process]", "");
    addProcess(processes, 77, "bash", "/usr/bin/bash");
    constexpr std::uint64_t kSecond = testsupport::kSecond;
    load_.setMachine(750 * kSecond, 1000 * kSecond, 4);  // a quarter busy since boot
    ui::Backend backend = desktop_.backendWith(processes);
    knowledge::SharedNameLists lists;
    ui::MainWindow window(backend, lists);
    QSignalSpy passes(&window, &ui::MainWindow::passEnded);
    window.show();
    QTRY_COMPARE(window.rows().size(), std::size_t{2});
    QCOMPARE(window.statusPanels()[1]->text(), QString());
    QVERIFY(passes.wait(5000));
    QCOMPARE(window.statusPanels()[1]->text(), QString("CPU Usage: 25.0%"));
    load_.setMachine(751 * kSecond, 1004 * kSecond, 4);  // then three of four processors busy
    QVERIFY(passes.wait(5000));
    QCOMPARE(window.statusPanels()[1]->text(), QString("CPU Usage: 75.0%"));
    window.close();
    load_.setMachine(0, 0);
  }

  void statusBarGivesTheRestToTheFirstPanel() {
    platform::fake::FakeProcessSource processes;
    ui::Backend backend = desktop_.backendWith(processes);
    knowledge::SharedNameLists lists;
    ui::MainWindow window(backend, lists);
    window.resize(700, 400);
    window.show();
    window.statusBar()->resize(700, 20);
    QTRY_COMPARE(window.statusPanels()[0]->width(), 320);
    QCOMPARE(window.statusPanels()[1]->width(), 180);
    QCOMPARE(window.statusPanels()[2]->width(), 200);
    window.close();
  }

  void closeSavesTheSettingsAndTheNextStartRestoresThem() {
    platform::fake::FakeProcessSource processes;
    ui::Backend backend = desktop_.backendWith(processes);
    {
      knowledge::SharedNameLists lists;
      lists.blockedNames = {"to-be-replaced"};
      ui::MainWindow window(backend, lists);
      lists.blockedNames = {"xmrig", "minerd"};
      window.command("actthreads")->trigger();
      window.command("actontop")->trigger();
      window.show();
      window.close();
    }
    auto tool = registry_.openKey(platform::Hive::CurrentUser, base::kToolKey, false);
    QVERIFY(tool);
    QCOMPARE(tool->readNumber("Alwaysontop"), std::optional<std::int32_t>(1));
    auto blocked = registry_.openKey(platform::Hive::CurrentUser, knowledge::kBlockedKey, false);
    QVERIFY(blocked);
    QCOMPARE(blocked->valueNames(), (std::vector<std::string>{"xmrig", "minerd"}));

    knowledge::SharedNameLists lists;
    ui::MainWindow again(backend, lists);
    QVERIFY(again.command("actthreads")->isChecked());
    QVERIFY(again.command("actontop")->isChecked());
    QCOMPARE(lists.blockedNames, (std::vector<std::string>{"xmrig", "minerd"}));
    again.command("actontop")->trigger();
    again.command("actthreads")->trigger();
    lists.blockedNames.clear();
    again.close();
    blocked = registry_.openKey(platform::Hive::CurrentUser, knowledge::kBlockedKey, false);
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
    platform::fake::FakeProcessSource processes;
    ui::Backend backend = desktop_.backendWith(processes);
    knowledge::writeBlockedNames(blockedList({"old1", "old2"}), registry_);
    {
      knowledge::SharedNameLists lists;
      ui::MainWindow window(backend, lists);
      lists.blockedNames = {"new1", "new2", "new3"};
      window.command("actontop")->trigger();
      QStringList asked;
      window.setSaveFailureHandler([&](const QString& text) {
        asked << text;
        registry_.setFailWrites(false);  // the disk has room again
        return retry;
      });
      window.show();
      registry_.failWritesAfter(2);  // the save fails half-way through the block list
      window.close();
      registry_.setFailWrites(false);
      QCOMPARE(asked.size(), 1);
      QVERIFY2(asked.first().startsWith("The settings could not be saved ("),
               qPrintable(asked.first()));
    }
    knowledge::SharedNameLists stored;
    knowledge::loadBlockedNames(stored, registry_);
    auto tool = registry_.openKey(platform::Hive::CurrentUser, base::kToolKey, false);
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
    platform::linuxos::LinuxRegistry store(file, dir.file("machine.db"));
    knowledge::writeBlockedNames(blockedList({"old"}), store);
    platform::fake::FakeProcessSource processes;
    ui::Backend backend{processes, store, folders_, clock_,   fileSystem_,
                        files_,    load_, windows_, services_};
    knowledge::SharedNameLists lists;
    ui::MainWindow window(backend, lists);
    lists.blockedNames = {"new"};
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

  // A language setting that names a file outside the language folder falls back to English at
  // start-up; the window says so, not only standard error.
  void aLanguageThatWasRefusedIsToldInTheWindow() {
    registry_.openKey(platform::Hive::CurrentUser, base::kSuiteKey, true)
        ->writeString("Language", "../outside.lng");
    base::installEnvironment(base::buildEnvironment(folders_, fileSystem_, registry_));
    platform::fake::FakeProcessSource processes;
    ui::Backend backend = desktop_.backendWith(processes);
    {
      knowledge::SharedNameLists lists;
      ui::MainWindow window(backend, lists);
      window.setSaveFailureHandler([](const QString&) { return false; });
      window.show();
      QVERIFY2(window.settingsProblem().contains("../outside.lng"),
               qPrintable(window.settingsProblem()));
      QTRY_VERIFY(window.findChild<QMessageBox*>() != nullptr);
      window.close();
    }
    registry_.openKey(platform::Hive::CurrentUser, base::kSuiteKey, true)->deleteValue("Language");
    base::installEnvironment(base::buildEnvironment(folders_, fileSystem_, registry_));
  }

  void settingsThatCannotBeReadAreToldOnceAndNotWritten() {
    platform::fake::FakeProcessSource processes;
    ui::Backend backend = desktop_.backendWith(processes);
    knowledge::writeBlockedNames(blockedList({"kept"}), registry_);
    auto blocked = registry_.openKey(platform::Hive::CurrentUser, knowledge::kBlockedKey, false);
    registry_.setHiveOpenable(platform::Hive::CurrentUser, false, "registry.db: damaged page");
    {
      knowledge::SharedNameLists lists;
      ui::MainWindow window(backend, lists);
      QVERIFY(window.settingsProblem().isEmpty());
      window.show();
      QVERIFY2(window.settingsProblem().startsWith(
                   "The stored settings could not be read (registry.db: damaged page)"),
               qPrintable(window.settingsProblem()));
      QTRY_VERIFY(window.findChild<QMessageBox*>() != nullptr);
      QCOMPARE(window.findChild<QMessageBox*>()->text(), window.settingsProblem());
      lists.blockedNames = {"other"};
      bool asked = false;
      window.setSaveFailureHandler([&](const QString&) {
        asked = true;
        return false;
      });
      window.close();
      QVERIFY(!asked);
    }
    registry_.setHiveOpenable(platform::Hive::CurrentUser, true);
    QCOMPARE(blocked->valueNames(), (std::vector<std::string>{"kept"}));
  }

  void missingProcessDatabaseIsReportedAndTheWindowStillRuns() {
    platform::fake::FakeFolders bare;
    bare.setExecutablePath("/opt/tm/tasksmanager");
    platform::fake::FakeFileSystem noFiles;
    platform::fake::FakeProcessSource processes;
    addProcess(processes, 5, "tool", "/usr/bin/tool");
    ui::Backend backend{processes, registry_, bare,     clock_,   noFiles,
                        files_,    load_,     windows_, services_};
    knowledge::SharedNameLists lists;
    ui::MainWindow window(backend, lists);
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

  testsupport::FakeDesktop desktop_;
  platform::fake::FakeFolders& folders_ = desktop_.folders;
  platform::fake::FakeClock& clock_ = desktop_.clock;
  platform::fake::FakeFileSystem& fileSystem_ = desktop_.fileSystem;
  platform::fake::FakeRegistry& registry_ = desktop_.registry;
  platform::fake::FakeFileInfoSource& files_ = desktop_.files;
  platform::fake::FakeWindowSource& windows_ = desktop_.windows;
  platform::fake::FakeDesktopServices& services_ = desktop_.services;
  testsupport::ScriptedLoad& load_ = desktop_.load;
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
