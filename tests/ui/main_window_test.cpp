// SPDX-License-Identifier: MIT
#include <QTest>
#include <QTreeWidget>

#include <fstream>
#include <iterator>

#include "app/global_vars.h"
#include "knowledge/name_lists.h"
#include "platform/fake/fake_process_source.h"
#include "platform/fake/fake_registry.h"
#include "platform/fake/fake_system_facts.h"
#include "ui/main_window.h"

namespace {

std::string ShippedEnglish() {
  std::ifstream in(TM_SOURCE_DIR "/languages/english.lng", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    system_.setExecutablePath("/opt/tm/tasksmanager");
    system_.addFile("/opt/tm/languages/english.lng", ShippedEnglish());
    app::InstallGlobalVars(app::BuildGlobalVars(system_, registry_));
  }

  void cleanupTestCase() { app::ReleaseGlobalVars(); }

  void listsEverySnapshotEntryWithItsRecord() {
    platform::fake::FakeProcessSource processes;
    platform::fake::FakeProcess idle;
    idle.exeFile = "[System Process]";
    processes.add(idle);
    platform::fake::FakeProcess shell;
    shell.processId = 77;
    shell.exeFile = "bash";
    shell.executablePath = "/usr/bin/bash";
    shell.threadCount = 3;
    processes.add(shell);

    ui::Backend backend{processes, registry_, system_};
    knowledge::SharedNameLists lists;
    ui::Tfrmmain window(backend, lists);
    QCOMPARE(window.windowTitle(), QString("Task Manager"));

    auto* tree = window.findChild<QTreeWidget*>("vtree1");
    QVERIFY(tree);
    QCOMPARE(tree->topLevelItemCount(), 2);
    QCOMPARE(tree->topLevelItem(0)->text(2), QString("System Idle Process"));
    QCOMPARE(tree->topLevelItem(1)->text(0), QString("bash"));
    QCOMPARE(tree->topLevelItem(1)->text(1), QString("77"));
    QCOMPARE(tree->topLevelItem(1)->text(2), QString("/usr/bin/bash"));
    QCOMPARE(tree->topLevelItem(1)->text(3), QString("3"));

    processes.exit(77);
    window.refreshSnapshot();
    QCOMPARE(tree->topLevelItemCount(), 1);
  }

 private:
  platform::fake::FakeSystemFacts system_;
  platform::fake::FakeRegistry registry_;
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
