// SPDX-License-Identifier: MIT
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTest>

#include <fstream>
#include <iterator>

#include "app/global_vars.h"
#include "knowledge/blocked_names.h"
#include "knowledge/name_lists.h"
#include "platform/fake/fake_file_info_source.h"
#include "platform/fake/fake_process_source.h"
#include "platform/fake/fake_registry.h"
#include "platform/fake/fake_system_facts.h"
#include "platform/fake/fake_window_source.h"
#include "sampling/sampling_fixture.h"
#include "ui/main_window.h"
#include "ui/process_list_view.h"
#include "ui/shipped_files.h"

namespace {}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { desktop_.install(); }

  void cleanupTestCase() { app::releaseEnvironment(); }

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
         {"actpath", "actpriority", "actthreads", "actcompany", "actstarted"}) {
      QVERIFY2(!window.command(hidden)->isChecked(), hidden);
    }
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
      lists.BlockedNames = {"to-be-replaced"};
      ui::MainWindow window(backend, lists);
      lists.BlockedNames = {"xmrig", "minerd"};
      window.command("actthreads")->trigger();
      window.command("actontop")->trigger();
      window.show();
      window.close();
    }
    auto tool = registry_.openKey(platform::Hive::CurrentUser, app::kToolKey, false);
    QVERIFY(tool);
    QCOMPARE(tool->readNumber("Alwaysontop"), std::optional<std::int32_t>(1));
    auto blocked = registry_.openKey(platform::Hive::CurrentUser, knowledge::kBlockedKey, false);
    QVERIFY(blocked);
    QCOMPARE(blocked->valueNames(), (std::vector<std::string>{"xmrig", "minerd"}));

    knowledge::SharedNameLists lists;
    ui::MainWindow again(backend, lists);
    QVERIFY(again.command("actthreads")->isChecked());
    QVERIFY(again.command("actontop")->isChecked());
    QCOMPARE(lists.BlockedNames, (std::vector<std::string>{"xmrig", "minerd"}));
    again.command("actontop")->trigger();
    again.command("actthreads")->trigger();
    lists.BlockedNames.clear();
    again.close();
    blocked = registry_.openKey(platform::Hive::CurrentUser, knowledge::kBlockedKey, false);
    QVERIFY(blocked);  // emptied, but there
    QVERIFY(blocked->valueNames().empty());
  }

  void missingProcessDatabaseIsReportedAndTheWindowStillRuns() {
    platform::fake::FakeSystemFacts bare;
    bare.setExecutablePath("/opt/tm/tasksmanager");
    platform::fake::FakeProcessSource processes;
    addProcess(processes, 5, "tool", "/usr/bin/tool");
    ui::Backend backend{processes, registry_, bare, files_, load_, windows_};
    knowledge::SharedNameLists lists;
    ui::MainWindow window(backend, lists);
    QVERIFY(window.creationError().contains("process.dat"));
    window.show();
    QTRY_COMPARE(window.rows().size(), std::size_t{1});
    QCOMPARE(window.rows().at(0).Rating, -1);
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

  testsupport::FakeDesktop desktop_;
  platform::fake::FakeSystemFacts& system_ = desktop_.system;
  platform::fake::FakeRegistry& registry_ = desktop_.registry;
  platform::fake::FakeFileInfoSource& files_ = desktop_.files;
  platform::fake::FakeWindowSource& windows_ = desktop_.windows;
  testsupport::ScriptedLoad& load_ = desktop_.load;
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
