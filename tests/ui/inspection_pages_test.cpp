// SPDX-License-Identifier: MIT
// The details window's looks into a process and the search over held files, over the fake
// backend, and the pages over the real one with a child of the test (their pictures are saved
// where TM_INSPECTION_PICTURES names a folder).
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/environment.h"
#include "platform/fake/fake_process_source.h"
#ifdef TM_TEST_LINUX_BACKEND
#include "platform/linux/linux_process_source.h"
#endif
#include "support/test_support.h"
#include "ui/details_window.h"
#include "ui/find_open_file_commands.h"
#include "ui/find_open_file_dialog.h"
#include "ui/inspection_pages.h"
#include "ui/main_window.h"
#include "ui/process_list_view.h"
#include "ui/shipped_files.h"
#include "ui/ui_text.h"
#include "ui/window_fixture.h"

namespace {

using platform::InspectionStatus;
using platform::fake::FakeInspectedProcess;
using testsupport::WindowFixture;

// Reads one column in the order in which the list holds its items, so comparing the result with a
// list of texts checks the sorting as well as the contents.
QStringList column(const QTreeWidget* list, int index) {
  QStringList texts;
  for (int i = 0; i < list->topLevelItemCount(); ++i) texts << list->topLevelItem(i)->text(index);
  return texts;
}

// One process with something for every page. The tests rely on its details: three open files, two
// secret-looking variables among four, and a connection whose peer is process 60.
FakeInspectedProcess scripted() {
  FakeInspectedProcess inside;
  // The second name holds a space and unbalanced brackets, which must reach the page unchanged.
  // Its last number, 5, is the one shown as "Normal (5)".
  inside.threads = {{50, "main", platform::ProcessState::Sleeping, 0, 0, 8, 0},
                    {51, "worker ) (x", platform::ProcessState::Running, 0, 0, 8, 5}};
  inside.openFiles = {
      {0, "/dev/null", platform::OpenFileKind::Device, platform::FileAccess::Read},
      {3, "/srv/data/report.db", platform::OpenFileKind::File, platform::FileAccess::ReadWrite},
      {4, "socket:[77]", platform::OpenFileKind::Socket, platform::FileAccess::ReadWrite}};
  // The first connection has no peer process and so an empty peer column. The second names 60,
  // which a test has to add as a process if it expects a name there.
  inside.connections = {
      {platform::ConnectionProtocol::Tcp, "127.0.0.1", 8080, "0.0.0.0", 0, "LISTEN", {}, 4},
      {platform::ConnectionProtocol::Local, "/run/app.sock", 0, "", 0, "CONNECTED", 60u, 5}};
  // The secret-looking names come in upper and lower case and stand between two harmless ones, so
  // a test can see that just the middle two values are hidden.
  inside.environment = {{"HOME", "/home/ann"},
                        {"GITHUB_TOKEN", "ghp_hidden"},
                        {"db_password", "hunter2"},
                        {"LANG", "C.UTF-8"}};
  // Only two of the memory figures are set, 4,096 K and 1,024 K. The one left unset is what the
  // page reports as not told by the system.
  inside.memory.resident = 4096 * 1024;
  inside.memory.privateBytes = 1024 * 1024;
  // The heap is listed first but has less in memory, 4096 bytes against 40960, so the page must
  // turn the order round. The total sizes, 8192 and 65536, differ from the resident ones so that
  // the two cannot be confused.
  inside.mappings = {{0x1000, 8192, 4096, 4096, "rw-p", "[heap]"},
                     {0x9000, 65536, 40960, 0, "r-xp", "/usr/bin/tool"}};
  inside.mappedFiles = {"/usr/share/fonts/a.ttf"};
  return inside;
}

}  // namespace

// Most tests script what a look into a fake process finds, load that process into InspectionPages
// and compare the lists. The tests with a main or details window take a WindowFixture, which also
// records the questions and messages shown, and the last one looks at a real child process.
// Changing a script between two refreshes stands for a process that changes.
class InspectionPagesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { desktop_.install(); }
  void cleanupTestCase() { base::releaseEnvironment(); }

  void everyPageShowsWhatTheLookFound() {
    platform::fake::FakeProcessSource processes;
    processes.add(testsupport::fakeProcess(50, "tool"));
    // Process 60 has no script of its own; it is there so that the peer of the local connection
    // can be shown as "server (60)".
    processes.add(testsupport::fakeProcess(60, "server"));
    processes.fakeInspection().script(50, scripted());
    QTabWidget pages;
    ui::InspectionPages inspection(processes, desktop_.clock, pages);
    inspection.load(50, testsupport::fakeProcess(50, "tool").creationTime);
    // A load or a plain refresh reads the page on screen, so all pages have to be asked for before
    // their lists are compared.
    inspection.refreshAll();

    QCOMPARE(pages.count(), 5);
    QCOMPARE(column(inspection.threadList(), 1), QStringList({"main", "worker ) (x"}));
    QCOMPARE(column(inspection.threadList(), 5).last(), QString("Normal (5)"));
    QCOMPARE(column(inspection.openFileList(), 1),
             QStringList({"/dev/null", "/srv/data/report.db", "socket:[77]"}));
    QCOMPARE(column(inspection.openFileList(), 2), QStringList({"device", "file", "socket"}));
    QCOMPARE(column(inspection.openFileList(), 3),
             QStringList({"read", "read and write", "read and write"}));
    QCOMPARE(column(inspection.connectionList(), 1),
             QStringList({"127.0.0.1:8080", "/run/app.sock"}));
    QCOMPARE(column(inspection.connectionList(), 3), QStringList({"LISTEN", "CONNECTED"}));
    QCOMPARE(column(inspection.connectionList(), 4), QStringList({"", "server (60)"}));
    QCOMPARE(column(inspection.memoryFigures(), 1).first(), QString("4,096 K"));
    QCOMPARE(column(inspection.memoryFigures(), 1).at(1), QString("1,024 K"));
    QCOMPARE(column(inspection.memoryFigures(), 1).at(2), QString("not told by this system"));
    // Sorted by resident size, largest first: 40960 bytes give "40 K" and 4096 give "4 K".
    QCOMPARE(column(inspection.mappingList(), 0), QStringList({"/usr/bin/tool", "[heap]"}));
    QCOMPARE(column(inspection.mappingList(), 1), QStringList({"40 K", "4 K"}));
    QCOMPARE(inspection.mappingList()->headerItem()->text(0), QString("Mapping"));
    QCOMPARE(inspection.mappingList()->headerItem()->text(1), QString("Resident"));
    QCOMPARE(inspection.openFileList()->headerItem()->text(1), QString("Path"));
    QCOMPARE(inspection.connectionList()->headerItem()->text(4), QString("Peer Process"));
    // A page that has data must not show its message, which is kept for refusals and for a process
    // that has ended.
    for (QTreeWidget* list :
         {inspection.threadList(), inspection.openFileList(), inspection.connectionList(),
          inspection.environmentList(), inspection.memoryFigures()}) {
      QVERIFY(inspection.messageOf(list)->isHidden());
    }
  }

  void secretLookingValuesStayHiddenUntilAsked() {
    platform::fake::FakeProcessSource processes;
    processes.add(testsupport::fakeProcess(50, "tool"));
    processes.fakeInspection().script(50, scripted());
    QTabWidget pages;
    ui::InspectionPages inspection(processes, desktop_.clock, pages);
    // The environment page is made the current one before load(), so that loading and the later
    // refresh() read it.
    pages.setCurrentWidget(pages.widget(3));
    inspection.load(50, 0);
    QTreeWidget* list = inspection.environmentList();
    const QString hidden = ui::uiText(base::kTextHiddenValue);
    QCOMPARE(column(list, 1), QStringList({"/home/ann", hidden, hidden, "C.UTF-8"}));
    // Nothing of a hidden value is anywhere in the list: not in a tooltip, not in item data.
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      for (int c = 0; c < list->columnCount(); ++c) {
        // The roles cover the text, the tooltip and two places for private data, so a value kept
        // in the item for later would be found too.
        for (const int role :
             {int{Qt::DisplayRole}, int{Qt::ToolTipRole}, int{Qt::UserRole}, Qt::UserRole + 1}) {
          const QString value = list->topLevelItem(i)->data(c, role).toString();
          QVERIFY2(!value.contains("ghp_") && !value.contains("hunter2"), qPrintable(value));
        }
      }
    }
    // The third column holds a button for hidden values only. Item 2 is db_password; item 0, HOME,
    // is readable and has none.
    auto* show = qobject_cast<QPushButton*>(list->itemWidget(list->topLevelItem(2), 2));
    QVERIFY(show != nullptr);
    QVERIFY(list->itemWidget(list->topLevelItem(0), 2) == nullptr);
    show->click();
    // One click shows one value. The token in item 1 stays hidden, and the button of the shown row
    // is gone.
    QCOMPARE(column(list, 1), QStringList({"/home/ann", hidden, "hunter2", "C.UTF-8"}));
    QVERIFY(list->itemWidget(list->topLevelItem(2), 2) == nullptr);
    // A refresh keeps what the user asked to see.
    inspection.refresh();
    QCOMPARE(column(list, 1).at(2), QString("hunter2"));
    // There is still a hidden value, the token, so the button for all of them can be pressed.
    // After that nothing is left to show and it is disabled.
    QVERIFY(inspection.showAllValuesButton()->isEnabled());
    inspection.showAllValuesButton()->click();
    QCOMPARE(column(list, 1), QStringList({"/home/ann", "ghp_hidden", "hunter2", "C.UTF-8"}));
    QVERIFY(!inspection.showAllValuesButton()->isEnabled());
    // Another process hides again.
    processes.add(testsupport::fakeProcess(51, "other"));
    // The second process gets the same variables, so a page that remembered shown values by name
    // alone would give them away here.
    processes.fakeInspection().script(51, scripted());
    inspection.load(51, 0);
    QCOMPARE(column(list, 1).at(1), hidden);
  }

  // Each case changes one condition of an otherwise readable process. The refusals hold from the
  // first look, while the two endings happen between two looks, so there the pages have rows to
  // clear.
  void refusalsAndEndingsAreSaidPlainly() {
    struct Case {
      const char* name;
      bool accessible;
      bool descriptorsReadable;
      bool environmentReadable;
      bool exits;
      bool idReused;
    };
    const Case cases[] = {
        {"another user's", false, true, true, false, false},
        {"descriptors refused", true, false, true, false, false},
        {"environment refused", true, true, false, false, false},
        {"ended while open", true, true, true, true, false},
        {"its id given to another", true, true, true, false, true},
    };
    for (const Case& c : cases) {
      platform::fake::FakeProcessSource processes;
      platform::fake::FakeProcess process = testsupport::fakeProcess(50, "tool");
      process.accessible = c.accessible;
      processes.add(process);
      FakeInspectedProcess inside = scripted();
      inside.descriptorsReadable = c.descriptorsReadable;
      inside.environmentReadable = c.environmentReadable;
      processes.fakeInspection().script(50, inside);
      QTabWidget pages;
      ui::InspectionPages inspection(processes, desktop_.clock, pages);
      // The creation time is given with the id; the last case needs it to tell the loaded process
      // from its successor.
      inspection.load(50, process.creationTime);
      inspection.refreshAll();
      // The first look has to succeed where the files may be read, otherwise the empty lists after
      // an ending would prove nothing.
      QCOMPARE(inspection.openFileList()->topLevelItemCount(),
               c.descriptorsReadable && c.accessible ? 3 : 0);
      if (c.exits) processes.exit(50);
      if (c.idReused) {
        processes.exit(50);
        platform::fake::FakeProcess next = testsupport::fakeProcess(50, "next");
        // The successor has the same id and a complete script but started later. A look that went
        // by id alone would fill the pages with the wrong process's data.
        next.creationTime += 1000;
        processes.add(next);
        processes.fakeInspection().script(50, scripted());
      }
      inspection.refreshAll();
      const QString ended = ui::uiText(base::kTextInspectedProcessEnded);
      const auto message = [&](QTreeWidget* list) { return inspection.messageOf(list)->text(); };
      // Both endings look the same to the user: every page tells that the process has ended, and
      // none keeps a row of it.
      if (c.exits || c.idReused) {
        for (QTreeWidget* list :
             {inspection.threadList(), inspection.openFileList(), inspection.connectionList(),
              inspection.environmentList(), inspection.memoryFigures()}) {
          QCOMPARE(message(list), ended);
          QCOMPARE(list->topLevelItemCount(), 0);
        }
        QCOMPARE(inspection.mappingList()->topLevelItemCount(), 0);
        continue;
      }
      if (!c.accessible) {
        // The sentence is written out once in full, which also checks the catalogue's text; the
        // other refusals are compared through their text ids.
        QCOMPARE(message(inspection.openFileList()),
                 QString("Only the owner or an administrator can see the open files of this "
                         "process."));
        QCOMPARE(message(inspection.threadList()), ui::uiText(base::kTextThreadsRefused));
        QCOMPARE(message(inspection.memoryFigures()), ui::uiText(base::kTextMemoryRefused));
      }
      // Open files and connections are refused together when the descriptors cannot be read, while
      // the thread page keeps its two rows and shows no message.
      if (!c.descriptorsReadable) {
        QCOMPARE(message(inspection.openFileList()), ui::uiText(base::kTextOpenFilesRefused));
        QCOMPARE(message(inspection.connectionList()), ui::uiText(base::kTextConnectionsRefused));
        QVERIFY(inspection.messageOf(inspection.threadList())->isHidden());
        QCOMPARE(inspection.threadList()->topLevelItemCount(), 2);
      }
      if (!c.environmentReadable) {
        QCOMPARE(message(inspection.environmentList()), ui::uiText(base::kTextEnvironmentRefused));
        QVERIFY(!inspection.showAllValuesButton()->isEnabled());
        // A refused environment must not affect the other pages: the three open files are still
        // listed.
        QCOMPARE(inspection.openFileList()->topLevelItemCount(), 3);
      }
      Q_UNUSED(c.name);
    }
  }

  void aRefreshReadsOnlyThePageOnScreenInPlace() {
    platform::fake::FakeProcessSource processes;
    processes.add(testsupport::fakeProcess(50, "tool"));
    FakeInspectedProcess inside = scripted();
    processes.fakeInspection().script(50, inside);
    QTabWidget pages;
    ui::InspectionPages inspection(processes, desktop_.clock, pages);
    pages.setCurrentWidget(pages.widget(1));  // Open Files
    inspection.load(50, 0);
    QCOMPARE(inspection.openFileList()->topLevelItemCount(), 3);
    QCOMPARE(inspection.threadList()->topLevelItemCount(), 0);  // not on screen, not read
    // The item's address is kept to prove that a refresh updates the list in place. Rebuilt items
    // would lose the user's selection.
    QTreeWidgetItem* second = inspection.openFileList()->topLevelItem(1);
    inspection.openFileList()->setCurrentItem(second);
    inside.openFiles.push_back(
        {9, "/tmp/new.txt", platform::OpenFileKind::File, platform::FileAccess::Write});
    // Scripting the id again replaces what the next look finds: the three files from before and
    // the new one.
    processes.fakeInspection().script(50, inside);
    inspection.refresh();
    QCOMPARE(inspection.openFileList()->topLevelItemCount(), 4);
    QCOMPARE(inspection.openFileList()->topLevelItem(1), second);  // the same item, kept
    QCOMPARE(inspection.openFileList()->currentItem(), second);
    QCOMPARE(inspection.threadList()->topLevelItemCount(), 0);
  }

  void theDetailsWindowCarriesThePagesAfterItsOwn() {
    WindowFixture f;
    f.processes.add(testsupport::fakeProcess(50, "tool"));
    f.processes.fakeInspection().script(50, scripted());
    f.addRow(testsupport::fakeProcess(50, "tool"));
    ui::DetailsWindow details(f.processes, f.desktop.files, f.desktop.fileSystem, f.desktop.clock);
    details.showProcess(50, f.rows());
    // Hides the window on each way out of the test, also when a check fails and returns early.
    const auto hide = qScopeGuard([&details] { details.hide(); });
    // The window's own two pages come first, then the five inspection pages at the indexes 2 to 6.
    QCOMPARE(details.pages()->count(), 7);
    QCOMPARE(details.pages()->tabText(2), QString("Threads"));
    QCOMPARE(details.pages()->tabText(6), QString("Memory"));
    // Going to a page is enough to have it read: no refresh is asked for before its rows are
    // counted.
    details.pages()->setCurrentIndex(2);
    QCOMPARE(details.inspectionPages()->threadList()->topLevelItemCount(), 2);
    f.processes.exit(50);
    details.refreshInspection();
    QCOMPARE(details.inspectionPages()->messageOf(details.inspectionPages()->threadList())->text(),
             ui::uiText(base::kTextInspectedProcessEnded));
  }

  // Follows one search through its uses: the results, the row selected in the main window, a
  // process ended after a question, and two results that no longer match what is running or
  // listed. The steps build on each other, so their order matters.
  void findOpenFileStreamsSelectsAndEnds() {
    WindowFixture f;
    // Process 70 is never scripted, so it has no matching file and must be missing from the
    // results.
    for (const std::uint32_t id : {50u, 60u, 70u}) {
      f.processes.add(testsupport::fakeProcess(id, id == 60 ? "server" : "tool"));
      f.addRow(testsupport::fakeProcess(id, id == 60 ? "server" : "tool"));
    }
    platform::fake::FakeProcess locked = testsupport::fakeProcess(80, "locked");
    // The search cannot look into this process. It must be counted in the status line and not be
    // passed over in silence.
    locked.accessible = false;
    f.processes.add(locked);
    f.processes.fakeInspection().script(50, scripted());
    FakeInspectedProcess server = scripted();
    // Upper case and a trailing "-wal" show that the search ignores case and matches any part of a
    // path.
    server.openFiles = {
        {7, "/srv/data/REPORT.db-wal", platform::OpenFileKind::File, platform::FileAccess::Write}};
    f.processes.fakeInspection().script(60, server);
    // A process that the list does not show (it came after the last pass).
    f.processes.add(testsupport::fakeProcess(90, "newcomer"));
    FakeInspectedProcess newcomer;
    // This file is mapped and not open, so its result has to be marked "mapped file".
    newcomer.mappedFiles = {"/srv/data/report.db"};
    f.processes.fakeInspection().script(90, newcomer);
    ui::MainWindow& window = f.window();
    QAction& command = window.command(ui::Command::FindOpenFile);
    QVERIFY(command.isEnabled());
    QCOMPARE(command.shortcuts().value(0), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    command.trigger();
    auto* commands = window.findChild<ui::FindOpenFileCommands*>();
    QVERIFY(commands != nullptr);
    ui::FindOpenFileDialog* dialog = commands->dialog();
    QVERIFY(dialog != nullptr && dialog->isVisible());
    const auto close = qScopeGuard([dialog] { dialog->close(); });
    dialog->findText()->setText("report.db");
    dialog->startSearch();
    // The search does not finish within startSearch(), so the results are compared once it has
    // ended, or the test fails after ten seconds.
    QVERIFY(dialog->waitForSearch(10000));
    QCOMPARE(column(dialog->resultList(), 1), QStringList({"50", "60", "90"}));
    QCOMPARE(
        column(dialog->resultList(), 3),
        QStringList({"/srv/data/report.db", "/srv/data/REPORT.db-wal", "/srv/data/report.db"}));
    QCOMPARE(column(dialog->resultList(), 2),
             QStringList({"open file", "open file", "mapped file"}));
    QVERIFY2(dialog->statusLabel()->text().contains("1 process of another user could not be searched"),
             qPrintable(dialog->statusLabel()->text()));

    // Select in List selects the process's row.
    dialog->resultList()->setCurrentItem(dialog->resultList()->topLevelItem(1));
    dialog->selectButton()->click();
    {
      // The read access is held while the record's pointer is used, and the block ends it before
      // the dialog is used again.
      const auto read = f.rows().read();
      const sampling::ProcessRecord* selected = window.processList()->selectedRecord();
      QVERIFY(selected != nullptr);
      QCOMPARE(selected->processId, 60u);
    }

    // End Process asks its question and ends the identified process; No leaves it alone.
    f.answer(false);
    dialog->endButton()->click();
    QCOMPARE(f.questions.size(), 1);
    QVERIFY(f.questions.last().contains("60"));
    QVERIFY(f.processes.actions().empty());
    f.answer(true);
    dialog->endButton()->click();
    QCOMPARE(f.processes.actions().size(), 1u);
    QCOMPARE(f.processes.actions()[0].processId, 60u);
    // The creation time is sent along with the id, so the action is bound to the process that was
    // found and not to whichever holds id 60 now.
    QCOMPARE(f.processes.actions()[0].creationTime,
             testsupport::fakeProcess(60, "server").creationTime);

    // A result whose process has gone, with its id given to another since: refused by the
    // identity check, told, never reaching the new process.
    dialog->resultList()->setCurrentItem(dialog->resultList()->topLevelItem(0));
    f.processes.exit(50);
    platform::fake::FakeProcess next = testsupport::fakeProcess(50, "next");
    next.creationTime += 5000;
    f.processes.add(next);
    dialog->endButton()->click();
    // The count is still 1, from process 60: nothing was sent to the new holder of id 50, and one
    // message told the user.
    QCOMPARE(f.processes.actions().size(), 1u);
    QCOMPARE(f.messages.size(), 1);
    // Select in List for a process that the list does not show says so.
    dialog->resultList()->setCurrentItem(dialog->resultList()->topLevelItem(2));
    dialog->selectButton()->click();
    QCOMPARE(f.messages.size(), 2);
    QVERIFY2(f.messages.last().contains("no longer in the list"), qPrintable(f.messages.last()));
  }

  // A critical process is refused with a message alone: no question is asked and no action reaches
  // the process source.
  void aCriticalResultIsRefusedBeforeAnyQuestion() {
    WindowFixture f;
    platform::fake::FakeProcess init = testsupport::fakeProcess(1, "init");
    init.critical = true;
    f.processes.add(init);
    FakeInspectedProcess inside;
    inside.openFiles = {
        {3, "/var/log/boot.log", platform::OpenFileKind::File, platform::FileAccess::Write}};
    f.processes.fakeInspection().script(1, inside);
    f.window().command(ui::Command::FindOpenFile).trigger();
    ui::FindOpenFileDialog* dialog = f.window().findChild<ui::FindOpenFileCommands*>()->dialog();
    const auto close = qScopeGuard([dialog] { dialog->close(); });
    dialog->findText()->setText("boot.log");
    dialog->startSearch();
    QVERIFY(dialog->waitForSearch(10000));
    QCOMPARE(dialog->resultList()->topLevelItemCount(), 1);
    dialog->resultList()->setCurrentItem(dialog->resultList()->topLevelItem(0));
    // The prepared answer is yes, so if a question were asked, the process would be ended and the
    // last check would fail.
    f.answer(true);
    dialog->endButton()->click();
    QVERIFY(f.questions.isEmpty());
    QCOMPARE(f.messages.size(), 1);
    QVERIFY(f.processes.actions().empty());
  }

  // The Private Memory column reads nothing while hidden; shown, the passes fill it in for the
  // rows on screen.
  void thePrivateMemoryColumnIsReadOnlyWhileShown() {
    WindowFixture f;
    for (const std::uint32_t id : {50u, 60u}) {
      f.processes.add(testsupport::fakeProcess(id, "tool"));
      FakeInspectedProcess inside;
      // The figure depends on the id, so a value put in the wrong row shows. For 60 it is
      // 62,914,560 bytes, which the list shows as "61,440 KB".
      inside.memory.privateBytes = id * 1024 * 1024;
      f.processes.fakeInspection().script(id, inside);
    }
    ui::MainWindow& window = f.window();
    const auto closeWindow = qScopeGuard([&window] { window.close(); });
    window.show();
    // The rows come from passes that run in the background, so the test keeps the event loop going
    // until process 60 is listed.
    QTRY_VERIFY_WITH_TIMEOUT(f.rowOf(60) >= 0, 10000);
    QTest::qWait(1500);  // a pass or more with the column hidden
    // The fake source counts its private memory reads, so this proves that no read took place and
    // not merely that nothing was shown.
    QCOMPARE(f.processes.fakeInspection().privateMemoryReads(50), 0u);
    QAction& column = window.columnCommand(sampling::kColumnPrivateMemory);
    QVERIFY(!column.isChecked());
    column.trigger();
    QVERIFY(column.isChecked());
    const auto figure = [&](std::uint32_t id) {
      const int row = f.rowOf(id);  // takes the row lock itself
      const auto read = f.rows().read();
      return read.at(static_cast<std::size_t>(row)).privateMemory;
    };
    // The figure stays empty until a pass has read it, which may be some time after the column is
    // switched on.
    QTRY_VERIFY_WITH_TIMEOUT(figure(60).has_value(), 10000);
    QCOMPARE(*figure(60), 60ull * 1024 * 1024);
    QCOMPARE(window.processList()
                 ->model()
                 ->index(f.rowOf(60), sampling::kColumnPrivateMemory)
                 .data()
                 .toString(),
             QString("61,440 KB"));
  }

  void closingDuringASearchStopsIt() {
    platform::fake::FakeProcessSource processes;
    // All 300 processes map the file, so a search that ran to its end would have 300 results. At 2
    // milliseconds a look, the looks add up to 600 milliseconds.
    for (std::uint32_t id = 100; id < 400; ++id) {
      processes.add(testsupport::fakeProcess(id, "p"));
      FakeInspectedProcess inside;
      inside.mappedFiles = {"/lib/x.so"};
      processes.fakeInspection().script(id, inside);
    }
    // Every look takes a moment, so that the search is still running when the dialog closes.
    processes.fakeInspection().setLookHook(
        [](std::uint32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
    ui::FindOpenFileDialog dialog(processes);
    dialog.findText()->setText("x.so");
    dialog.startSearch();
    // Waiting for a first result makes sure that the dialog is closed in the middle of a search
    // and not before it began.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.results().empty(), 10000);
    dialog.close();
    // Checked directly after close(), with no waiting in between, so close() itself has to end the
    // search.
    QVERIFY(!dialog.searching());
    QVERIFY(dialog.results().size() < 300u);
    QVERIFY(dialog.statusLabel()->text().contains("stopped"));
  }

#ifdef TM_TEST_LINUX_BACKEND
  // The pages over the real kernel, with a child that holds a file and sockets and runs named
  // threads; their pictures are saved for a look when TM_INSPECTION_PICTURES names a folder.
  void thePagesOfARealChild() {
    testsupport::TempDir dir;
    const std::string held = dir.file("held-by-child.log");
    const std::string ready = dir.file("ready");
    ::setenv("TM_PICTURE_TOKEN", "not-for-the-screen", 1);
    // The child inherits the token variable set just above. It is removed from the test's own
    // environment as soon as the child has been started.
    testsupport::ChildProcess child(dir, TM_INSPECT_CHILD, testsupport::uniqueName("tm-pages"),
                                    {held, ready});
    ::unsetenv("TM_PICTURE_TOKEN");
    // The child gets this path as its second argument, and the file's appearance is the sign that
    // its threads, file and sockets are there to be seen.
    QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(ready), 10000);
    platform::linuxos::LinuxProcessSource processes;
    QTabWidget pages;
    pages.resize(553, 483);
    ui::InspectionPages inspection(processes, desktop_.clock, pages);
    const auto handle = processes.open(static_cast<std::uint32_t>(child.pid()));
    QVERIFY(handle != nullptr);
    // The real creation time comes from the opened process, so the pages are tied to this child
    // and not just to its number.
    inspection.load(static_cast<std::uint32_t>(child.pid()), handle->times()->creation);
    inspection.refreshAll();
    QCOMPARE(inspection.threadList()->topLevelItemCount(), 3);
    QVERIFY(column(inspection.threadList(), 1).contains("tm-reader"));
    QVERIFY(column(inspection.openFileList(), 1).contains(QString::fromStdString(held)));
    QVERIFY(column(inspection.connectionList(), 3).contains("LISTEN"));
    // The name of the variable is listed, but its value must not be, just as with the scripted
    // secrets.
    QVERIFY(column(inspection.environmentList(), 0).contains("TM_PICTURE_TOKEN"));
    QVERIFY(!column(inspection.environmentList(), 1).contains("not-for-the-screen"));
    QVERIFY(inspection.mappingList()->topLevelItemCount() > 0);
    if (const char* folder = std::getenv("TM_INSPECTION_PICTURES")) {
      pages.show();
      const auto secret =
          inspection.environmentList()->findItems("TM_PICTURE_TOKEN", Qt::MatchExactly);
      if (!secret.isEmpty()) inspection.environmentList()->scrollToItem(secret.first());
      for (int i = 0; i < pages.count(); ++i) {
        pages.setCurrentIndex(i);
        // Gives the event loop a moment to lay out and paint the page before its picture is taken.
        QTest::qWait(50);
        pages.grab().save(QString("%1/page-%2.png").arg(folder).arg(i));
      }
    }
    if (const char* folder = std::getenv("TM_INSPECTION_PICTURES")) {
      // The details window takes its process from a list of rows, so a list with one record is
      // made by hand, with just the id and the creation time filled in.
      sampling::ProcessList rows;
      sampling::ProcessRecord& record = rows.append();
      record.processId = static_cast<std::uint32_t>(child.pid());
      record.creationTime = handle->times()->creation;
      ui::DetailsWindow details(processes, desktop_.files, desktop_.fileSystem, desktop_.clock);
      details.showProcess(record.processId, rows);
      // Index 3 is the open files page: the window's own two pages and the threads come before it.
      details.pages()->setCurrentIndex(3);
      QTest::qWait(50);
      details.grab().save(QString("%1/details-window.png").arg(folder));
      details.hide();
    }
    // The search over every process finds the child's file.
    ui::FindOpenFileDialog dialog(processes);
    dialog.findText()->setText("held-by-child");
    dialog.startSearch();
    // This search looks into every process of the machine, so it gets more time than those over
    // the fake source.
    QVERIFY(dialog.waitForSearch(30000));
    QCOMPARE(column(dialog.resultList(), 1), QStringList({QString::number(child.pid())}));
    QCOMPARE(column(dialog.resultList(), 3), QStringList({QString::fromStdString(held)}));
    if (const char* folder = std::getenv("TM_INSPECTION_PICTURES")) {
      dialog.show();
      // A second search for a library that many processes map fills the dialog for its picture.
      // Its results are not compared, as they depend on the machine.
      dialog.findText()->setText("libc.so");
      dialog.startSearch();
      QVERIFY(dialog.waitForSearch(30000));
      QTest::qWait(50);
      dialog.grab().save(QString("%1/find-dialog.png").arg(folder));
    }
  }
#endif

 private:
  // Shared by all tests in the class for its clock, while each WindowFixture brings a desktop of
  // its own.
  testsupport::FakeDesktop desktop_;
};

// Supplies main() with the application object and runs the slots above in the order of their
// declaration.
QTEST_MAIN(InspectionPagesTest)
#include "inspection_pages_test.moc"
