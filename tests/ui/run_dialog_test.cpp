// SPDX-License-Identifier: MIT
#include <QComboBox>
#include <QTest>
#include <QUrl>

#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/fake/fake_registry.h"
#include "support/test_support.h"
#include "ui/run_dialog.h"
#include "ui/shipped_files.h"

namespace {

namespace fs = std::filesystem;

const ui::RunDialogOptions kToolOptions{{}, {}, {}, ui::kRunNoDefault | ui::kRunCalcDirectory};

/// The process whose executable is `program`; 0 when there is none.
pid_t processRunning(const std::string& program) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (fs::read_symlink(entry.path() / "exe", error) == program) return std::stoi(name);
  }
  return 0;
}

QStringList commandLine(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  QStringList words = QString::fromStdString(text).split(QChar('\0'));
  if (!words.isEmpty() && words.last().isEmpty()) words.removeLast();
  return words;
}

/// Types `command` into a fresh dialog and presses OK; the dialog's messages go to `messages`,
/// what it asks the desktop to open to `opened` (and the desktop answers `opens`).
bool run(platform::Registry& settings, const QString& command, QStringList& messages,
         QList<QUrl>* opened = nullptr, bool opens = true) {
  ui::RunDialog dialog(settings, kToolOptions, nullptr);
  dialog.setMessageHandler([&](const QString& text) { messages << text; });
  // Never the real desktop's opener.
  dialog.setUrlOpener([&](const QUrl& url) {
    if (opened) *opened << url;
    return opens;
  });
  dialog.commandBox()->setEditText(command);
  dialog.accept();
  return dialog.result() == QDialog::Accepted;
}

}  // namespace

class RunDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // The programs that the dialog starts are detached from the test. As a subreaper the test
    // gets them back as its children, so that it can end and reap them.
    QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  }

  void cleanup() {
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
  }

  void aCommandThatCannotStartIsExplainedAndTheDialogStays() {
    testsupport::TempDir dir;
    dir.write("notes.txt", "not a program\n");
    dir.write("garbage",
              "\x7f"
              "ELF but not really");
    fs::permissions(dir.file("garbage"), fs::perms::owner_all);
    const QString folder = QString::fromStdString(dir.path());
    const QString missing = QString::fromStdString(testsupport::uniqueName("tm-no-such-program"));
    const std::pair<QString, QString> cases[] = {
        {missing, "Cannot find '" + missing +
                      "'. Make sure you typed the name correctly, and then try again."},
        {folder + "/missing --help", "Cannot find '" + folder + "/missing'. "},
        {folder + "/notes.txt --help",
         "'" + folder + "/notes.txt' is not a program that can be started."},
        {folder + "/garbage", "Cannot start '" + folder + "/garbage': "},
    };
    platform::fake::FakeRegistry settings;
    for (const auto& [command, message] : cases) {
      QStringList messages;
      QVERIFY2(!run(settings, command, messages), qPrintable(command));
      QCOMPARE(messages.size(), 1);
      QVERIFY2(messages.first().startsWith(message), qPrintable(messages.first()));
    }
    QVERIFY(ui::RunDialog::loadHistory(settings).isEmpty());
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
    for (const Case& c : cases) {
      QStringList messages;
      QList<QUrl> opened;
      QVERIFY2(run(settings, c.command, messages, &opened), qPrintable(c.command));
      QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
      QCOMPARE(opened, c.opened.isValid() ? QList<QUrl>{c.opened} : QList<QUrl>{});
      QCOMPARE(ui::RunDialog::loadHistory(settings).first(), c.command);
    }

    // When the desktop cannot open it, the dialog says so and stays.
    QStringList messages;
    QList<QUrl> opened;
    QVERIFY(!run(settings, "https://example.org/x", messages, &opened, false));
    QCOMPARE(opened, QList<QUrl>{QUrl("https://example.org/x")});
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().startsWith("The desktop could not open 'https://example.org/x'"),
             qPrintable(messages.first()));
    QCOMPARE(ui::RunDialog::loadHistory(settings).first(), QString("/bin/true"));
  }

  void theProgramStartsDetachedInItsFolderWithItsArguments() {
    testsupport::TempDir dir;
    const std::string folder = dir.path() + "/with blank";
    fs::create_directories(folder);
    const std::string program = folder + "/" + testsupport::uniqueName("tm-run-sleep");
    fs::copy_file("/bin/sleep", program);
    fs::permissions(program, fs::perms::owner_all);

    platform::fake::FakeRegistry settings;
    const QString command = QString("\"%1\" 30").arg(program.c_str());
    QStringList messages;
    QVERIFY(run(settings, command, messages));
    QVERIFY(messages.isEmpty());
    pid_t pid = 0;
    QTRY_VERIFY((pid = processRunning(program)) > 0);
    const QStringList words = commandLine(pid);
    std::error_code error;
    const fs::path workingFolder = fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd", error);
    QCOMPARE(::kill(pid, SIGKILL), 0);
    QCOMPARE(waitpid(pid, nullptr, 0), pid);

    QCOMPARE(words, (QStringList{program.c_str(), "30"}));
    QCOMPARE(workingFolder, fs::path(folder));
    QCOMPARE(ui::RunDialog::loadHistory(settings), QStringList{command});
  }

  void aHistoryThatCannotBeStoredIsSaidToBeUnsavedAndKeptWhole() {
    testsupport::FakeDesktop desktop;  // the window's texts
    desktop.install();
    platform::fake::FakeRegistry settings;
    QStringList messages;
    for (const char* command : {"/bin/true a", "/bin/true b"})
      QVERIFY(run(settings, command, messages));
    QVERIFY(messages.isEmpty());
    // The rewritten history fails after its first entry: none of it is stored.
    settings.failWritesAfter(1);
    QVERIFY(run(settings, "/bin/true c", messages));
    settings.setFailWrites(false);
    app::releaseEnvironment();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().startsWith(
                 "The program was started, but the command was not added to the Run history"),
             qPrintable(messages.first()));
    QCOMPARE(ui::RunDialog::loadHistory(settings), (QStringList{"/bin/true b", "/bin/true a"}));
  }

  void theHistoryOffersTheLatestCommandFirst() {
    platform::fake::FakeRegistry settings;
    QStringList messages;
    for (const char* command : {"/bin/true a", "true b", "/bin/true a"}) {
      QVERIFY2(run(settings, command, messages), command);
    }
    QVERIFY(messages.isEmpty());
    const QStringList history{"/bin/true a", "true b"};
    QCOMPARE(ui::RunDialog::loadHistory(settings), history);

    ui::RunDialog preselected(settings, {}, nullptr);
    QCOMPARE(preselected.commandBox()->currentText(), history.first());
    ui::RunDialog empty(settings, kToolOptions, nullptr);
    QCOMPARE(empty.commandBox()->currentText(), QString());
    QStringList offered;
    for (int i = 0; i < empty.commandBox()->count(); ++i)
      offered << empty.commandBox()->itemText(i);
    QCOMPARE(offered, history);
  }
};

QTEST_MAIN(RunDialogTest)
#include "run_dialog_test.moc"
