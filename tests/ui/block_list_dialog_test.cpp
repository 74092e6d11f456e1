// SPDX-License-Identifier: MIT
#include <QAction>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <fstream>
#include <iterator>

#include "base/environment.h"
#include "knowledge/block_list.h"
#include "knowledge/blocked_names.h"
#include "platform/fake/fake_file_info_source.h"
#include "platform/fake/fake_process_source.h"
#include "platform/fake/fake_registry.h"
#include "platform/fake/fake_window_source.h"
#include "sampling/sampling_fixture.h"
#include "ui/block_list_dialog.h"
#include "ui/main_window.h"
#include "ui/process_commands.h"
#include "ui/process_list_view.h"
#include "ui/shipped_files.h"

namespace {

using ui::Command;

QStringList rowTexts(const QTreeWidget* list) {
  QStringList rows;
  for (int i = 0; i < list->topLevelItemCount(); ++i) rows << list->topLevelItem(i)->text(0);
  return rows;
}

void selectRow(QTreeWidget* list, int row) {
  list->selectionModel()->setCurrentIndex(list->model()->index(row, 0),
                                          QItemSelectionModel::ClearAndSelect);
}

}  // namespace

class BlockListDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { desktop_.install(); }

  void cleanupTestCase() { base::releaseEnvironment(); }

  void showsTheListAndRemovesTheSelectedEntry() {
    knowledge::SharedNameLists lists;
    lists.blockedNames = {"a.exe", "b.exe", "a.exe"};
    ui::BlockListDialog dialog(lists);
    QCOMPARE(dialog.windowTitle(), QString("Block List"));
    auto* remove = dialog.findChild<QPushButton*>("removeButton");
    auto* close = dialog.findChild<QPushButton*>("closeButton");
    QVERIFY(remove && close);
    QCOMPARE(remove->text(), QString("&Remove"));
    QCOMPARE(close->text(), QString("&Close"));
    QTreeWidget* list = dialog.listView();
    QCOMPARE(list->objectName(), QString("names"));
    QCOMPARE(rowTexts(list), (QStringList{"a.exe", "b.exe", "a.exe"}));

    remove->click();  // nothing selected
    QCOMPARE(lists.blockedNames.size(), std::size_t{3});

    // The row index is the entry index: the second "a.exe" goes, the first stays blocked.
    selectRow(list, 2);
    remove->click();
    QCOMPARE(lists.blockedNames, (std::vector<std::string>{"a.exe", "b.exe"}));
    QCOMPARE(rowTexts(list), (QStringList{"a.exe", "b.exe"}));
    QVERIFY(knowledge::isBlocked(lists, "A.EXE"));
    selectRow(list, 0);
    remove->click();
    QCOMPARE(lists.blockedNames, (std::vector<std::string>{"b.exe"}));
    QCOMPARE(rowTexts(list), (QStringList{"b.exe"}));

    dialog.show();
    close->click();
    QVERIFY(!dialog.isVisible());
  }

  // From the keyboard: Delete in the list removes the selected name, Escape closes.
  void deleteRemovesTheSelectedNameAndEscapeCloses() {
    knowledge::SharedNameLists lists;
    lists.blockedNames = {"a.exe", "b.exe", "c.exe"};
    ui::BlockListDialog dialog(lists);
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTreeWidget* list = dialog.listView();
    list->setFocus();
    selectRow(list, 1);
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(lists.blockedNames, (std::vector<std::string>{"a.exe", "c.exe"}));
    QCOMPARE(rowTexts(list), (QStringList{"a.exe", "c.exe"}));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
  }

  // Two blocks of one name: two rows in the dialog, one stored value; the next run reads it,
  // and a list emptied in the dialog saves an empty key.
  void blockListRoundTripsThroughTheStore() {
    platform::fake::FakeRegistry registry;
    platform::fake::FakeProcessSource processes;
    ui::Backend backend{processes, registry, folders_, clock_,   fileSystem_,
                        files_,    load_,    windows_, services_};
    {
      ui::MainWindow window(backend);
      [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
      window.setQuestionHandler([](const QString&) { return true; });
      addRow(window, 40, "Tool.exe");
      selectFirstRow(window);
      window.command(Command::BlockProcess).trigger();
      window.command(Command::BlockProcess).trigger();
      QCOMPARE(window.lists().blockedNames, (std::vector<std::string>{"Tool.exe", "Tool.exe"}));
      QCOMPARE(dialogRows(window, false), (QStringList{"Tool.exe", "Tool.exe"}));
      window.close();
    }
    auto blocked = registry.openKey(platform::Hive::CurrentUser, knowledge::kBlockedKey, false);
    QVERIFY(blocked);
    QCOMPARE(blocked->valueNames(), (std::vector<std::string>{"Tool.exe"}));
    QCOMPARE(blocked->readString("Tool.exe"), std::optional<std::string>("1"));

    {
      ui::MainWindow window(backend);
      [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
      QCOMPARE(window.lists().blockedNames, (std::vector<std::string>{"Tool.exe"}));
      QCOMPARE(dialogRows(window, true), (QStringList{"Tool.exe"}));
      QVERIFY(window.lists().blockedNames.empty());
      window.close();
    }
    blocked = registry.openKey(platform::Hive::CurrentUser, knowledge::kBlockedKey, false);
    QVERIFY(blocked);
    QVERIFY(blocked->valueNames().empty());
  }

 private:
  static void addRow(ui::MainWindow& window, std::uint32_t id, const std::string& exe) {
    sampling::ProcessRecord& row = window.rows().append();
    row.processId = id;
    row.exeName = exe;
    row.name = exe;
    row.exePath = "/usr/bin/" + exe;
    row.programName = row.exeName;
    row.programPath = row.exePath;
  }

  static void selectFirstRow(ui::MainWindow& window) {
    ui::ProcessListView* view = window.processList();
    view->selectionModel()->setCurrentIndex(
        view->model()->index(0, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }

  // Runs the block list command; while its modal dialog is open, reads its rows and, when
  // `removeFirst`, removes the first one; then closes it.
  static QStringList dialogRows(ui::MainWindow& window, bool removeFirst) {
    QStringList rows;
    bool seen = false;
    QTimer::singleShot(0, &window, [&] {
      auto* dialog = window.findChild<ui::BlockListDialog*>();
      if (!dialog) return;
      seen = dialog->isModal() && dialog->isVisible();
      rows = rowTexts(dialog->listView());
      if (removeFirst) {
        selectRow(dialog->listView(), 0);
        dialog->findChild<QPushButton*>("removeButton")->click();
      }
      dialog->close();
    });
    window.command(Command::BlockList).trigger();
    if (!seen) rows << "<no modal dialog>";
    // The dialog is gone once it closed.
    if (window.findChild<ui::BlockListDialog*>()) rows << "<dialog left behind>";
    return rows;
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

QTEST_MAIN(BlockListDialogTest)
#include "block_list_dialog_test.moc"
