// SPDX-License-Identifier: MIT
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <string>
#include <vector>

#include "base/environment.h"
#include "platform/fake/fake_desktop_services.h"
#include "platform/fake/fake_registry.h"
#include "support/test_support.h"
#include "ui/command_line.h"
#include "ui/run_dialog.h"
#include "ui/shipped_files.h"
#include "ui/window_fixture.h"

namespace {

namespace fs = std::filesystem;

// With these flags the command box starts empty even when the store holds a history, so a test's
// own text is all there is to run. Default options would put the latest command there instead, as
// the last test shows.
const ui::RunDialogOptions kToolOptions{{}, {}, {}, ui::kRunNoDefault | ui::kRunCalcDirectory};

/// Types `command` into a fresh dialog over `desktop` and presses OK; the dialog's messages go
/// to `messages`.
bool run(platform::Registry& settings, platform::Desktop& desktop, const QString& command,
         QStringList& messages) {
  // The dialog lives for one call and is never shown. What a later call can see of it is what it
  // left in `settings` and `desktop`. accept() is called directly in place of a click, and a
  // refused command leaves the result at something other than Accepted, so false means that the
  // dialog stayed.
  ui::RunDialog dialog(settings, desktop, kToolOptions, nullptr);
  dialog.setMessageHandler([&](const QString& text) { messages << text; });
  dialog.commandBox()->setEditText(command);
  dialog.accept();
  return dialog.result() == QDialog::Accepted;
}

/// What the dialog asked the desktop to start, as the fake notes it.
std::vector<std::string> started(const platform::fake::FakeDesktopServices& desktop) {
  std::vector<std::string> programs;
  for (const std::string& call : desktop.calls()) {
    // A start is noted as the program, its arguments and then "@" with the working folder, parted
    // by "|". The six characters of "start " are cut off, and calls of another kind, such as an
    // opened address, are passed over. The order of the calls is kept.
    if (call.starts_with("start ")) programs.push_back(call.substr(6));
  }
  return programs;
}

}  // namespace

// Commands are run through the real dialog over a fake registry, which keeps the history, and a
// fake desktop, which notes what it was asked to start or open and answers as the test tells it.
// Each test then compares three outcomes: the messages, the desktop's calls and the history. A
// refused command must give one message and leave the history alone, while an accepted one becomes
// the history's first entry. Both fakes often serve several dialogs in a row, so the order of the
// commands within a test matters.
class RunDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void aCommandThatCannotStartIsExplainedAndTheDialogStays() {
    testsupport::TempDir dir;
    dir.write("notes.txt", "not a program\n");
    // The text is in two pieces because a hex escape takes in every hex digit that follows:
    // written as one, the E of ELF would become part of the number.
    dir.write("garbage",
              "\x7f"
              "ELF but not really");
    fs::permissions(dir.file("garbage"), fs::perms::owner_all);
    const QString folder = QString::fromStdString(dir.path());
    const QString missing = QString::fromStdString(testsupport::uniqueName("tm-no-such-program"));
    // The messages name the program alone, without its arguments: "/missing --help" is reported as
    // "/missing". Some of these texts are only the beginning of the message, which is why they are
    // compared with startsWith below.
    const std::pair<QString, QString> cases[] = {
        {missing, "Cannot find '" + missing +
                      "'. Make sure you typed the name correctly, and then try again."},
        {folder + "/missing --help", "Cannot find '" + folder + "/missing'. "},
        {folder + "/notes.txt --help",
         "'" + folder + "/notes.txt' is not a program that can be started."},
        {folder + "/garbage", "Cannot start '" + folder + "/garbage': Exec format error"},
    };
    platform::fake::FakeRegistry settings;
    platform::fake::FakeDesktopServices desktop;
    // Only a file that looks like a program gets as far as the start, which the system refuses.
    desktop.setStartResult(platform::DesktopResult::failure("Exec format error"));
    for (const auto& [command, message] : cases) {
      QStringList messages;
      QVERIFY2(!run(settings, desktop, command, messages), qPrintable(command));
      QCOMPARE(messages.size(), 1);
      QVERIFY2(messages.first().startsWith(message), qPrintable(messages.first()));
    }
    QVERIFY(ui::RunDialog::loadHistory(settings).isEmpty());
    // Of the four commands only the last reached the desktop. The other three were turned down by
    // the dialog's own look at the file, so a failure answered by the fake cannot explain their
    // messages.
    QCOMPARE(started(desktop),
             std::vector<std::string>{folder.toStdString() + "/garbage|@" + folder.toStdString()});
  }

  // A folder, a document or an address goes to the desktop's opener; a program is started.
  void documentsFoldersAndAddressesAreOpened() {
    testsupport::TempDir dir;
    dir.write("notes.txt", "not a program\n");
    dir.write("My Notes.txt", "not a program either\n");
    fs::create_directories(dir.path() + "/sub folder");
    const QString folder = QString::fromStdString(dir.path());
    struct Case {
      QString command;
      QUrl opened;  // invalid: nothing is opened
    };
    // A path with a blank opens with or without quotes around it, so the text is not simply split
    // at its blanks. Each command is run in turn over the same history.
    const Case cases[] = {
        {folder + "/notes.txt", QUrl::fromLocalFile(folder + "/notes.txt")},
        {folder + "/My Notes.txt", QUrl::fromLocalFile(folder + "/My Notes.txt")},
        {"\"" + folder + "/My Notes.txt\"", QUrl::fromLocalFile(folder + "/My Notes.txt")},
        {folder, QUrl::fromLocalFile(folder)},
        {folder + "/sub folder", QUrl::fromLocalFile(folder + "/sub folder")},
        {"https://example.org/page?x=1", QUrl("https://example.org/page?x=1")},
        {"mailto:someone@example.org", QUrl("mailto:someone@example.org")},
        {"file:///tmp", QUrl("file:///tmp")},
        // A program is started, not opened, even when its arguments name a document.
        {"/bin/true " + folder + "/notes.txt", QUrl()},
        {"/bin/true", QUrl()},
    };
    platform::fake::FakeRegistry settings;
    platform::fake::FakeDesktopServices desktop;
    for (const Case& c : cases) {
      QStringList messages;
      // The fake desktop is shared by all the cases, so the calls of the one before must go first,
      // or its start or address would be counted here too.
      desktop.clearCalls();
      QVERIFY2(run(settings, desktop, c.command, messages), qPrintable(c.command));
      QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
      const QList<QUrl> opened = testsupport::openedAddresses(desktop);
      QCOMPARE(opened, c.opened.isValid() ? QList<QUrl>{c.opened} : QList<QUrl>{});
      // A case does exactly one of the two: with a valid address there is one opened and no start,
      // with an invalid one no opened and one start.
      QCOMPARE(started(desktop).size(), std::size_t{c.opened.isValid() ? 0u : 1u});
      // The history keeps the text as it was typed, quotes included, and not the path or address
      // made from it.
      QCOMPARE(ui::RunDialog::loadHistory(settings).first(), c.command);
    }

    // When the desktop cannot open it, the dialog says so and stays.
    QStringList messages;
    desktop.clearCalls();
    desktop.setOpenResult(platform::DesktopResult::failure("no opener"));
    QVERIFY(!run(settings, desktop, "https://example.org/x", messages));
    QCOMPARE(testsupport::openedAddresses(desktop), QList<QUrl>{QUrl("https://example.org/x")});
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().startsWith("The desktop could not open 'https://example.org/x'"),
             qPrintable(messages.first()));
    // The address that failed was not added: the first entry is still "/bin/true", the last
    // command of the table above.
    QCOMPARE(ui::RunDialog::loadHistory(settings).first(), QString("/bin/true"));
  }

  // The words as a shell splits them: the program found, its arguments, its own folder.
  void theProgramStartsInItsFolderWithItsArguments() {
    testsupport::TempDir dir;
    const std::string folder = dir.path() + "/with blank";
    fs::create_directories(folder);
    const std::string program = folder + "/" + testsupport::uniqueName("tm-run-sleep");
    // The dialog looks at the file before it asks for a start, so a real executable is needed
    // here. The folder's blank makes the quotes around the program necessary.
    fs::copy_file("/bin/sleep", program);
    fs::permissions(program, fs::perms::owner_all);

    platform::fake::FakeRegistry settings;
    platform::fake::FakeDesktopServices desktop;
    // Three quotes in a row stand for one literal quote, also at the edge of a word. The command
    // thus splits into the program, 30, two words, and "quoted" with its quotes kept, and the
    // start notes them in that order.
    const QString command =
        QString("\"%1\" 30 \"two words\" \"\"\"quoted\"\"\"").arg(program.c_str());
    QStringList messages;
    QVERIFY(run(settings, desktop, command, messages));
    QVERIFY(messages.isEmpty());
    QCOMPARE(started(desktop),
             std::vector<std::string>{program + "|30|two words|\"quoted\"|@" + folder});
    QCOMPARE(ui::RunDialog::loadHistory(settings), QStringList{command});
  }

  // The split is the one Qt's process start has always used for a typed command.
  void commandsSplitAsQtSplitsThem() {
    const char* const commands[] = {
        "",
        "   ",
        "a",
        "a b\tc\nd",
        "  lead  trail  ",
        "\"a b\" c",
        "a\"b c\"d",
        "\"\"",
        "\"\" x",
        "\"\"\"",
        "a\"\"\"b",
        "\"a \"\"\" b\"",
        "\"unclosed quote",
        "\"\"\"\"",
        "\"\"\"\"\"",
        "x\xC2\xA0y",
        "x\xE3\x80\x80y",
        "x\xE2\x80\xAFy",
        "\xC3\xA9t\xC3\xA9 l\xC3\xA0",
        "\"x\xC2\xA0y\" z",
        "a\\ b",
        "'a b'",
    };
    for (const char* command : commands) {
      QStringList words;
      for (const std::string& word : ui::splitCommandLine(command)) {
        words << QString::fromStdString(word);
      }
      // The expected words are asked of Qt and not written out. Whole lists are compared, so an
      // empty word too many or too few also fails.
      QCOMPARE(words, QProcess::splitCommand(QString::fromUtf8(command)));
    }
  }

  void aHistoryThatCannotBeStoredIsSaidToBeUnsavedAndKeptWhole() {
    testsupport::WindowFixture f;  // the window's texts, over its services
    platform::fake::FakeRegistry settings;
    QStringList messages;
    for (const char* command : {"/bin/true a", "/bin/true b"})
      QVERIFY(run(settings, f.desktop.services, command, messages));
    QVERIFY(messages.isEmpty());
    // The rewritten history fails after its first entry: none of it is stored.
    settings.failWritesAfter(1);
    QVERIFY(run(settings, f.desktop.services, "/bin/true c", messages));
    settings.setFailWrites(false);
    // The run itself still counts as accepted, since the program did start; the lost history entry
    // is told in a message of its own.
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().startsWith(
                 "The program was started, but the command was not added to the Run history"),
             qPrintable(messages.first()));
    QCOMPARE(ui::RunDialog::loadHistory(settings), (QStringList{"/bin/true b", "/bin/true a"}));
  }

  // Typing offers the history's commands that begin with the text, and Enter runs what was
  // typed, not the offer.
  void completionOffersButNeverReplacesTheTypedText_data() {
    // "%1" stands for the temporary folder, which exists only once the test itself runs, and is
    // filled in there. In each row the older command begins with the typed text, in one of them
    // only when case is ignored, so that there is an offer to be wrongly taken.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("older");
    QTest::newRow("a folder that begins a command") << "%1"
                                                    << "%1/run.sh --old";
    QTest::newRow("another case") << "%1/NOTES"
                                  << "%1/notes --old";
    QTest::newRow("a command's start") << "/bin/true"
                                       << "/bin/true --old";
  }

  void completionOffersButNeverReplacesTheTypedText() {
    QFETCH(QString, typed);
    QFETCH(QString, older);
    testsupport::TempDir dir;
    // The row that types another case needs this file: the typed path must exist to be opened, or
    // the dialog would stay with a message.
    dir.write("NOTES", "text\n");
    const QString folder = QString::fromStdString(dir.path());
    typed.replace("%1", folder);
    older.replace("%1", folder);
    platform::fake::FakeRegistry settings;
    platform::fake::FakeDesktopServices desktop;
    QStringList messages;
    // The older command is the history's latest.
    settings.openKey(platform::Hive::CurrentUser, std::string(base::kToolKey) + "\\RunMRU", true)
        ->writeString("1", older.toStdString());
    // Keys and the popup of offers need a window on the screen, so this dialog is shown and not
    // run through the helper above.
    ui::RunDialog dialog(settings, desktop, kToolOptions, nullptr);
    dialog.setMessageHandler([&](const QString& text) { messages << text; });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QComboBox* box = dialog.commandBox();
    box->setFocus();
    QTest::keyClicks(box->lineEdit(), typed);
    QCOMPARE(box->currentText(), typed);
    // Enter while the offers show takes none of them, and a second runs the text.
    for (int press = 0; press < 3 && dialog.isVisible(); ++press) {
      QWidget* offers = box->completer()->popup();
      // While the offers are visible the key is sent to their popup, otherwise to the line itself.
      // The wait after it lets the popup or the dialog close before the loop looks again, and the
      // limit of three presses ends a dialog that never closes.
      QTest::keyClick(offers->isVisible() ? offers : box->lineEdit(), Qt::Key_Return);
      QTest::qWait(50);
    }
    QVERIFY2(!dialog.isVisible(), qPrintable(messages.join('\n')));
    QCOMPARE(ui::RunDialog::loadHistory(settings).first(), typed);
    // Starts and opened addresses alike are searched for the older command's argument.
    for (const std::string& call : desktop.calls()) {
      QVERIFY2(!QString::fromStdString(call).contains("--old"), call.c_str());
    }
  }

  void theHistoryOffersTheLatestCommandFirst() {
    platform::fake::FakeRegistry settings;
    platform::fake::FakeDesktopServices desktop;
    QStringList messages;
    // The third command repeats the first. It must move to the front and not be listed twice: the
    // history goes from a, to b and a, to a and b.
    for (const char* command : {"/bin/true a", "true b", "/bin/true a"}) {
      QVERIFY2(run(settings, desktop, command, messages), command);
    }
    QVERIFY(messages.isEmpty());
    const QStringList history{"/bin/true a", "true b"};
    QCOMPARE(ui::RunDialog::loadHistory(settings), history);

    ui::RunDialog preselected(settings, desktop, {}, nullptr);
    QCOMPARE(preselected.commandBox()->currentText(), history.first());
    ui::RunDialog empty(settings, desktop, kToolOptions, nullptr);
    QCOMPARE(empty.commandBox()->currentText(), QString());
    QStringList offered;
    // An empty box still offers the whole history in its list; the options change only what is
    // preselected.
    for (int i = 0; i < empty.commandBox()->count(); ++i)
      offered << empty.commandBox()->itemText(i);
    QCOMPARE(offered, history);
  }
};

// The macro makes a main() with a QApplication, which the dialogs need. The .moc file is included
// because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(RunDialogTest)
#include "run_dialog_test.moc"
