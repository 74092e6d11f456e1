// SPDX-License-Identifier: MIT
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "base/environment.h"
#include "knowledge/process_database.h"
#include "platform/fake/fake_file_info_source.h"
#include "platform/fake/fake_process_source.h"
#include "platform/fake/fake_registry.h"
#include "support/test_support.h"
#include "ui/comment_commands.h"
#include "ui/comment_dialog.h"
#include "ui/main_window.h"
#include "ui/menu_mnemonics.h"
#include "ui/shipped_files.h"
#include "ui/window_fixture.h"

namespace {

using ui::Command;

// The cases use one path both for the row of id 10 and for the registry value's name, so what the
// dialog stores under it can be read back directly.
const std::string kToolPath = "/usr/bin/tool";

// Reads the raw stored text without going through the dialog. The two placeholder results differ,
// so a failed comparison tells an absent key from an absent value.
std::string storedComment(platform::Registry& registry, const std::string& exePath) {
  auto key = registry.openKey(platform::Hive::CurrentUser, knowledge::commentKeyPath(), false);
  if (!key) return "<no key>";
  return key->readString(knowledge::commentValueName(exePath)).value_or("<no value>");
}

// Plants text just as given, past the dialog, so that a case can start from data the dialog would
// not write, such as "x|comment".
void Store(platform::Registry& registry, const std::string& exePath, const std::string& data) {
  registry.openKey(platform::Hive::CurrentUser, knowledge::commentKeyPath(), true)
      ->writeString(knowledge::commentValueName(exePath), data);
}

}  // namespace

// The cases come in two shapes. Those with a Frame have a main window: they select a row, trigger
// the Comment command and let a dialog runner stand in for the user, so the path from row to
// dialog to registry and back to the row is tested whole. The others make a CommentDialog alone on
// the services of desktop_. These services are shared by the cases, so a case that changes a
// folder, a failure switch or an open result has to put it back.
class CommentDialogTest : public QObject {
  Q_OBJECT

  // A window that runs no passes, with rows for /usr/bin/tool (id 10) and /usr/bin/other (11),
  // both rated 7; the comment commands' messages are recorded with the window's.
  struct Frame : testsupport::WindowFixture {
    // Bound to the desktop of the base class, which is constructed first. The cases plant and read
    // values in the same registry that the window's commands use.
    platform::fake::FakeRegistry& registry = desktop.registry;
    ui::CommentCommands* commands = nullptr;

    /// `beforeWindow` runs on the settings before the window is made.
    explicit Frame(const std::function<void(platform::Registry&)>& beforeWindow = {}) {
      // An empty function tests false, so a plain Frame leaves the settings as the fixture made
      // them.
      if (beforeWindow) beforeWindow(registry);
      // The second path is wrapped in std::string so that both pairs have one type; with a bare
      // literal the braced list could not be deduced.
      for (const auto& [id, path] :
           {std::pair{10u, kToolPath}, std::pair{11u, std::string("/usr/bin/other")}}) {
        platform::fake::FakeProcess p;
        p.processId = id;
        // Gives the two processes different creation times, 1010 and 1011, so that they differ in
        // more than the id.
        p.creationTime = 1000 + id;
        p.executablePath = path;
        // The name after the last slash: in "/usr/bin/tool" the slash is at 8, so the text from 9
        // on, "tool", is taken.
        p.exeFile = path.substr(path.rfind('/') + 1);
        // 7 is none of the ratings the cases expect from an opinion (0, 100 or -1), so a row still
        // at 7 was not written by the command.
        addRow(p).rating = 7;
      }
      // The commands object is found as a child of the window rather than made here, so the cases
      // drive the very one that the menu command reaches.
      commands = window().findChild<ui::CommentCommands*>();
      // Collects the messages in the fixture's list, where a case can count them. The handler
      // holds a pointer to this Frame, so the Frame must not be copied or moved.
      commands->setMessageHandler([this](const QString& m) { messages << m; });
    }
    // Looks the row up by process id on every call, because an index goes stale once a row is
    // removed. It throws on an unknown id, as there is no record to return a reference to.
    sampling::ProcessRecord& row(std::uint32_t id) {
      const int index = rowOf(id);
      if (index < 0) throw std::runtime_error("no row");
      return rows().at(static_cast<std::size_t>(index));
    }
  };

 private slots:
  void initTestCase() { desktop_.install(); }
  // Runs after the last case but before the members are destroyed, so the environment is released
  // while desktop_ still exists.
  void cleanupTestCase() { base::releaseEnvironment(); }
  // Runs before each case and each data row. It removes what an earlier one left under this key in
  // the shared registry; a Frame works on the registry of its own fixture.
  void init() {
    registry_.openKey(platform::Hive::CurrentUser, "Software", true)->deleteSubKey("Morvane");
  }

  // Follows one comment the whole way: typed in the dialog, stored as "2|" and the text, copied to
  // the row, then loaded by a second dialog and found by the rating. The second dialog shares no
  // state with the first but the backend, so what it shows comes from the store.
  void commentSurvivesTheStoreTheDialogAndALaterRun() {
    Frame f;
    // The text holds what could break the format: the bar that also separates opinion and comment,
    // a line break, markup, an ampersand and quotes.
    const QString typed = "first | second\nline two <b>bold</b> & \"quoted\"";
    // The stored form differs from the typed one only in its line break, which becomes CR LF.
    const std::string stored = "first | second\r\nline two <b>bold</b> & \"quoted\"";
    int shown = 0;
    QString title;
    // The runner takes the place of the modal dialog and is called within trigger(), so the locals
    // it captures by reference are alive and filled in when trigger() returns.
    f.commands->setDialogRunner([&](ui::CommentDialog& dialog) {
      ++shown;
      title = dialog.commentGroup->title();
      dialog.commentEdit->setPlainText(typed);
      dialog.opinionBox->setCurrentIndex(2);
      dialog.saveComment();
      return dialog.result();
    });
    // Without a selection the command must not get as far as the runner, hence the count of 0
    // below.
    f.window().command(Command::Comment).trigger();  // nothing selected yet
    QCOMPARE_EQ(shown, 0);
    f.select(10);
    f.window().command(Command::Comment).trigger();
    QCOMPARE_EQ(shown, 1);
    // The group's title is the file name of the path, not the whole path.
    QCOMPARE_EQ(title, QString("tool"));
    // Only the first bar separates: "2" before it is the index chosen in the opinion box, and the
    // later bar in "first | second" belongs to the comment.
    QCOMPARE_EQ(storedComment(f.registry, kToolPath), "2|" + stored);
    QCOMPARE_EQ(f.row(10).rating, 100);
    // The row gets the comment without the "2|" in front, but with the stored CR LF.
    QCOMPARE_EQ(f.row(10).comment, stored);
    // The other row has another executable, so the opinion must not reach it.
    QCOMPARE_EQ(f.row(11).rating, 7);

    // A new dialog shows it unchanged, and a later row of the executable gets the opinion.
    ui::CommentDialog again(f.backend);
    // The path has to be set before prepareToShow(), which loads the stored value for it.
    again.exePath = kToolPath;
    again.prepareToShow();
    QCOMPARE_EQ(again.opinionBox->currentIndex(), 2);
    // The editor shows plain line feeds again, so loading undoes the change of line breaks that
    // saving made.
    QCOMPARE_EQ(again.commentEdit->toPlainText(), typed);
    // The rating is worked out from the registry alone here, without a row: opinion 2 gives 100.
    QCOMPARE_EQ(knowledge::getProcessRating({}, f.registry, kToolPath), 100);
  }

  // Each of the dialog's letters is its own; Alt with a label's letter moves to its field, and
  // Alt with a letter that is none types nothing into the comment.
  void altWithALetterMovesOrDoesNothing_data() {
    QTest::addColumn<QChar>("letter");
    QTest::addColumn<QString>("focused");  // object of the field it moves to; "" stays
    QTest::newRow("your comment") << QChar('y') << "commentEdit";
    QTest::newRow("your opinion") << QChar('p') << "opinionBox";
    QTest::newRow("no such mnemonic: i") << QChar('i') << "";
    QTest::newRow("no such mnemonic: z") << QChar('z') << "";
  }

  // First checks that the five labelled widgets have distinct mnemonics, then sends Alt with the
  // letter to the focused field and compares focus and text. The case "y" starts in the opinion
  // box and must end in the comment; the other cases start in the comment.
  void altWithALetterMovesOrDoesNothing() {
    QFETCH(QChar, letter);
    QFETCH(QString, focused);
    platform::fake::FakeProcessSource processes;
    ui::Backend backend = desktop_.backendWith(processes);
    ui::CommentDialog dialog(backend);
    // The names are given here so that the data rows, which hold only strings, can say which field
    // should have the focus.
    dialog.commentEdit->setObjectName("commentEdit");
    dialog.opinionBox->setObjectName("opinionBox");
    dialog.exePath = kToolPath;
    dialog.prepareToShow();
    dialog.show();
    // Focus and key events need a window that is really on the screen, so the case waits for it.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QSet<QChar> letters;
    const QList<QWidget*> labelled{dialog.okButton, dialog.cancelButton, dialog.submitButton,
                                   dialog.commentLabel, dialog.opinionLabel};
    for (QWidget* widget : labelled) {
      // Buttons and labels have no common base class with a text() method, so the text is read
      // through the Qt property that both have.
      const QString text = widget->property("text").toString();
      const QChar own = ui::mnemonicOf(text);
      // Fails for a label without a mnemonic as well as for a letter that an earlier widget
      // already uses.
      QVERIFY2(!own.isNull() && !letters.contains(own), qPrintable(text));
      letters.insert(own);
    }
    // Started from the other field, so that a move shows.
    QWidget* start = focused == "commentEdit" ? static_cast<QWidget*>(dialog.opinionBox)
                                              : static_cast<QWidget*>(dialog.commentEdit);
    start->setFocus();
    // Focus may arrive only after the event loop has run, and the next lines dereference the
    // focused widget.
    QTRY_VERIFY(QApplication::focusWidget() != nullptr);
    const QString before = dialog.commentEdit->toPlainText();
    QTest::keyClick(QApplication::focusWidget(), letter.toLatin1(), Qt::AltModifier);
    if (focused.isEmpty()) {
      // With no field named, the start was the comment editor, so the focus must still be there.
      QCOMPARE(QApplication::focusWidget(), dialog.commentEdit);
    } else {
      QCOMPARE(QApplication::focusWidget()->objectName(), focused);
    }
    // Catches a letter that was typed into the comment instead of being taken as a shortcut or
    // ignored.
    QCOMPARE(dialog.commentEdit->toPlainText(), before);
    dialog.reject();
  }

  // Saves while the registry refuses writes and expects exactly one message, with a reason after
  // its fixed opening, and a rating that is set all the same.
  void aCommentThatCannotBeStoredIsSaidToBeUnsaved() {
    platform::fake::FakeProcessSource processes;
    ui::Backend backend = desktop_.backendWith(processes);
    ui::CommentDialog dialog(backend);
    dialog.exePath = kToolPath;
    dialog.prepareToShow();
    dialog.opinionBox->setCurrentIndex(2);
    dialog.commentEdit->setPlainText("kept for the row only");
    QStringList messages;
    dialog.setMessageHandler([&](const QString& m) { messages << m; });
    registry_.setFailWrites(true);
    dialog.saveComment();
    // Switched back before the first check, because a failed check returns from the function at
    // once and would leave later cases with a registry that refuses writes.
    registry_.setFailWrites(false);
    QCOMPARE_EQ(messages.size(), 1);
    QVERIFY2(messages.first().startsWith("The comment was not saved: "),
             qPrintable(messages.first()));
    QVERIFY2(messages.first().contains("switched off"), qPrintable(messages.first()));
    QCOMPARE_EQ(dialog.rating, 100);  // the row still gets the opinion
  }

  // A path that is no UTF-8 (a Latin-1 "é") keeps its bytes from the row through the dialog to
  // the stored value, where the rating finds the opinion.
  void commentOnAPathThatIsNoUtf8ReachesTheRating() {
    Frame f;
    // The byte E9 alone is not valid UTF-8. Taken through an ordinary UTF-8 decoding it would
    // become a replacement character, and the value would be stored under another name. The slash
    // after it ends the hex escape.
    const std::string path = "/opt/caf\xE9/tool";
    // Both paths of the row are changed, so that the old one cannot be picked up from either.
    f.row(10).exePath = path;
    f.row(10).programPath = path;
    f.commands->setDialogRunner([&](ui::CommentDialog& dialog) {
      dialog.opinionBox->setCurrentIndex(2);
      dialog.saveComment();
      return dialog.result();
    });
    f.select(10);
    f.window().command(Command::Comment).trigger();
    // Looked up with the original bytes. No comment was typed, so nothing follows the bar.
    QCOMPARE_EQ(storedComment(f.registry, path), std::string("2|"));
    QCOMPARE_EQ(knowledge::getProcessRating({}, f.registry, path), 100);
    QCOMPARE_EQ(f.row(10).rating, 100);
  }

  void storedValuesOpenTheDialogAsWritten_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("memo");
    QTest::addColumn<int>("rating");  // after OK unchanged
    QTest::addColumn<QString>("storedAfterOk");
    // Without a stored opinion the row's rating (7, safe) chooses: OK alone keeps it safe.
    QTest::newRow("none") << QString() << 1 << "" << 0 << "1|";
    // An opinion with an empty comment is valid: the choice is 2, and OK writes the same text
    // back.
    QTest::newRow("opinion only") << "2|" << 2 << "" << 100 << "2|";
    // Text without a bar counts neither as opinion nor as comment. The row's rating of 7 chooses
    // 1, the editor stays empty, and OK replaces the text with "1|".
    QTest::newRow("no bar") << "just text" << 1 << "" << 0 << "1|";
    // 7 is no entry of the opinion box, so nothing is chosen there (-1) while the comment is kept.
    // OK then writes the -1 and rates the row -1.
    QTest::newRow("out of range") << "7|kept" << -1 << "kept" << -1 << "-1|kept";
    // Index 3 is a real choice that also rates -1. The line break is LF in the editor and CR LF
    // again after saving.
    QTest::newRow("not rated") << "3|a\r\nb" << 3 << "a\nb" << -1 << "3|a\r\nb";
  }
  void storedValuesOpenTheDialogAsWritten() {
    QFETCH(QString, stored);
    QFETCH(int, choice);
    QFETCH(QString, memo);
    QFETCH(int, rating);
    QFETCH(QString, storedAfterOk);
    Frame f([&](platform::Registry& registry) {
      // A null string means that no value is stored at all, which the row "none" asks for; an
      // empty string would be stored as an empty value.
      if (!stored.isNull()) Store(registry, kToolPath, stored.toStdString());
    });
    f.select(10);
    // A combo box's index is -1 or more, so a -2 left here shows that the runner was not called.
    int shownChoice = -2;
    QString shownMemo;
    f.commands->setDialogRunner([&](ui::CommentDialog& dialog) {
      shownChoice = dialog.opinionBox->currentIndex();
      shownMemo = dialog.commentEdit->toPlainText();
      // Saves without touching a field, so any difference in the stored text comes from loading
      // and saving alone.
      dialog.saveComment();
      return dialog.result();
    });
    f.window().command(Command::Comment).trigger();
    QCOMPARE_EQ(shownChoice, choice);
    QCOMPARE_EQ(shownMemo, memo);
    QCOMPARE_EQ(QString::fromStdString(storedComment(f.registry, kToolPath)), storedAfterOk);
    QCOMPARE_EQ(f.row(10).rating, rating);
  }

  // With no opinion of the user's, the dialog opens on the opinion that says what the list's
  // rating says, so that OK alone never turns a safe process into a neutral one.
  void withoutAStoredOpinionTheDialogOpensOnTheListedVerdict_data() {
    QTest::addColumn<int>("listed");
    QTest::addColumn<QString>("choice");
    QTest::newRow("safe") << 0 << "Safe";
    // The verdicts between the ends lean to their side: 25 opens on Safe and 60 on Dangerous,
    // while 50 opens on Neutral.
    QTest::newRow("probably safe") << 25 << "Safe";
    QTest::newRow("neutral") << 50 << "Neutral";
    QTest::newRow("possibly dangerous") << 60 << "Dangerous";
    QTest::newRow("dangerous") << 100 << "Dangerous";
    QTest::newRow("not rated") << -1 << "Not rated";
  }
  void withoutAStoredOpinionTheDialogOpensOnTheListedVerdict() {
    QFETCH(int, listed);
    QFETCH(QString, choice);
    Frame f;
    // Written straight into the row, with nothing in the registry, so the dialog's choice can only
    // come from the listed rating.
    f.row(10).rating = listed;
    f.select(10);
    QString shown;
    f.commands->setDialogRunner([&](ui::CommentDialog& dialog) {
      shown = dialog.opinionBox->currentText();
      // Ends the dialog as cancelled without saving; only the choice it opened on matters here.
      return int(QDialog::Rejected);
    });
    f.window().command(Command::Comment).trigger();
    QCOMPARE(shown, choice);
  }

  // Two stored values that cannot be read each give a message and no dialog. Then the value is
  // deleted, so that the dialog opens again, and the row vanishes while it is open.
  void unreadableValuesAndGoneRowsLeaveTheListAlone() {
    Frame f;
    f.select(10);
    bool shown = false;
    f.commands->setDialogRunner([&](ui::CommentDialog&) {
      shown = true;
      return 1;
    });
    // The part before the bar is not a number, so no opinion can be read from it.
    Store(f.registry, kToolPath, "x|comment");
    f.window().command(Command::Comment).trigger();
    // Replaces the text with a number, a registry value of the wrong type, under the same name.
    f.registry.openKey(platform::Hive::CurrentUser, knowledge::commentKeyPath(), true)
        ->writeNumber(knowledge::commentValueName(kToolPath), 2);
    f.window().command(Command::Comment).trigger();
    QVERIFY(!shown);
    // One message for each of the two attempts.
    QCOMPARE_EQ(f.messages.size(), 2);
    QCOMPARE_EQ(f.row(10).rating, 7);

    // A pass deletes the row while the dialog is open: the value is stored, no row is written.
    f.registry.openKey(platform::Hive::CurrentUser, knowledge::commentKeyPath(), true)
        ->deleteValue(knowledge::commentValueName(kToolPath));
    f.commands->setDialogRunner([&](ui::CommentDialog& dialog) {
      // Index 0 is the row of id 10, which the command was started for. Its removal moves the row
      // of id 11 to index 0.
      f.rows().removeAt(0);
      dialog.opinionBox->setCurrentIndex(1);
      dialog.saveComment();
      return dialog.result();
    });
    f.window().command(Command::Comment).trigger();
    QCOMPARE_EQ(storedComment(f.registry, kToolPath), "1|");
    QCOMPARE_EQ(f.rows().size(), 1u);
    // The row that moved into the freed place must not be taken for the one that was commented.
    QCOMPARE_EQ(f.row(11).rating, 7);
  }

  void pageMarksTheOpinionAndEscapesEveryValue_data() {
    QTest::addColumn<int>("opinion");
    QTest::addColumn<QString>("page");
    const QString t = "$1selected/$3selected/$5selected/$oselected\n";
    const QString s = "selected=\"selected\"";
    // The index in the opinion box is not the order of the placeholders: 0 fills $3selected, 1
    // fills $1selected, 2 fills $5selected and 3 fills $oselected. The placeholders not chosen
    // become empty.
    QTest::newRow("0") << 0 << "/" + s + "//\r\n";
    QTest::newRow("1") << 1 << s + "///\r\n";
    QTest::newRow("2") << 2 << "//" + s + "/\r\n";
    QTest::newRow("3") << 3 << "///" + s + "\r\n";
    // With no opinion the four placeholders stay in the page as they are; only the line break
    // changes.
    QTest::newRow("none") << -1 << "$1selected/$3selected/$5selected/$oselected\r\n";
  }
  void pageMarksTheOpinionAndEscapesEveryValue() {
    QFETCH(int, opinion);
    QFETCH(QString, page);
    ui::SubmissionValues v;
    v.opinion = opinion;
    QCOMPARE_EQ(ui::fillSubmissionPage("$1selected/$3selected/$5selected/$oselected\n", v), page);

    v.process = "a<b>";
    v.product = "P $idesc";
    v.description = "d&'";
    v.comment = "x\r\n\"$iprocess\"";
    // The template's lone CR and its unended last line both come out as CR LF, and the company,
    // which is not set, leaves nothing between its bars. The result also fixes the order of
    // filling in: $idesc inside the product is replaced by the description, while $iprocess inside
    // the comment stays.
    QCOMPARE_EQ(ui::fillSubmissionPage("$iprocess|$iproduct|$icompany|$comments\r$iprocess", v),
                QString("a&lt;b&gt;|P d&amp;&#39;||x\r\n&quot;$iprocess&quot;\r\na&lt;b&gt;\r\n"));
  }

  // Submits a comment with a link already lying at the page's path, then checks the messages, the
  // address opened, the file on disk and, where chromium is installed, the parsed page.
  void submittedPageIsPrivateAndShowsTheValuesAsText() {
    testsupport::TempDir runtime;
    folders_.setKnownFolder(platform::KnownFolder::PrivateRuntime, runtime.path());
    // The page is written to a real directory, but the fake file system has to be told that the
    // directory exists.
    fileSystem_.addDirectory(runtime.path());
    const QString pagePath = QString::fromStdString(runtime.file("morvane_process.html"));
    // Another user's link at the page's name must be replaced, never written through.
    const std::string victim = runtime.file("victim");
    runtime.write("victim", "untouched");
    std::filesystem::create_symlink(victim, pagePath.toStdString());

    platform::FileVersionInfo info;
    // The product has an ampersand and angle brackets and the company both kinds of quotes, so
    // that each would damage the page if it were inserted raw.
    info.productName = "Tool & Co <Suite>";
    info.companyName = "O'Brien \"Ltd\"";
    info.fileDescription = "Does things";
    files_.setVersionInfo(kToolPath, info);
    platform::fake::FakeProcessSource processes;
    ui::Backend backend = desktop_.backendWith(processes);
    ui::CommentDialog dialog(backend);
    dialog.exePath = kToolPath;
    dialog.prepareToShow();
    dialog.opinionBox->setCurrentIndex(2);
    const QString comment = "</textarea><b id=\"injected\">x</b> & more\nsecond line";
    dialog.commentEdit->setPlainText(comment);
    QStringList messages;
    // Forgets earlier calls on the shared services, so that the addresses read below are those of
    // this submission.
    services_.clearCalls();
    dialog.setMessageHandler([&](const QString& m) { messages << m; });
    dialog.submitComment();
    // Reset before the checks, as a failed one returns at once and the temporary directory goes
    // with the case.
    folders_.setKnownFolder(platform::KnownFolder::PrivateRuntime, "");
    const QList<QUrl> opened = testsupport::openedAddresses(services_);

    QCOMPARE_EQ(messages, QStringList());
    QCOMPARE_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(pagePath)});
    QCOMPARE_EQ(testsupport::shippedFile(victim), "untouched");
    const QFileInfo written(pagePath);
    QVERIFY(!written.isSymLink());
    // Masks out reading and writing by the owner; whatever is left fails the check. A file of mode
    // 0600 leaves nothing, one of 0644 leaves reading by group and others.
    QCOMPARE_EQ(written.permissions() &
                    ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                QFile::Permissions());
    QVERIFY(testsupport::shippedFile(pagePath.toStdString()).find("second line") !=
            std::string::npos);

    // What a browser makes of it.
    const QString chromium = QStandardPaths::findExecutable("chromium");
    // Placed after the checks on the file, so these have run even where the case is reported as
    // skipped.
    if (chromium.isEmpty()) QSKIP("chromium is not installed");
    QProcess browser;
    // The browser parses the page and prints the resulting document. Its profile lies in the
    // temporary directory, apart from the user's own.
    browser.start(chromium, {"--headless", "--no-sandbox", "--disable-gpu",
                             "--user-data-dir=" + QString::fromStdString(runtime.file("profile")),
                             "--dump-dom", QUrl::fromLocalFile(pagePath).toString()});
    QVERIFY(browser.waitForFinished(60000));
    const QString dom = QString::fromUtf8(browser.readAllStandardOutput());
    // Index 2 of the opinion box is the page's "dangerous" option.
    QVERIFY2(dom.contains("<option value=\"dangerous\" selected=\"selected\">"), qPrintable(dom));
    // Had the closing textarea tag in the comment taken effect, the text after it would have
    // become a real element.
    QVERIFY(!dom.contains("<b id=\"injected\">"));
    QVERIFY(
        dom.contains("&lt;/textarea&gt;&lt;b id=\"injected\"&gt;x&lt;/b&gt; &amp; more\n"
                     "second line</textarea>"));
    QVERIFY(dom.contains("value=\"Tool &amp; Co &lt;Suite&gt;\""));
    QVERIFY(dom.contains("value=\"O'Brien &quot;Ltd&quot;\""));
    QVERIFY(dom.contains("value=\"Does things\""));
    QVERIFY(dom.contains("action=\"https://"));
  }

  // As root no browser starts: the page is written, and the user is told it could not be shown.
  void aSubmissionNoBrowserOpensIsTold() {
    testsupport::TempDir runtime;
    folders_.setKnownFolder(platform::KnownFolder::PrivateRuntime, runtime.path());
    fileSystem_.addDirectory(runtime.path());
    // The guard runs on each way out, a failed check included. It is declared after the temporary
    // directory and so resets the folder before the directory is removed.
    const auto restore =
        qScopeGuard([this] { folders_.setKnownFolder(platform::KnownFolder::PrivateRuntime, ""); });
    platform::fake::FakeProcessSource processes;
    ui::Backend backend = desktop_.backendWith(processes);
    ui::CommentDialog dialog(backend);
    dialog.exePath = kToolPath;
    dialog.prepareToShow();
    QStringList messages;
    services_.setOpenResult(platform::DesktopResult::failure("no browser"));
    // Puts the default result back, since later cases share these services.
    const auto opens = qScopeGuard([this] { services_.setOpenResult({}); });
    dialog.setMessageHandler([&](const QString& m) { messages << m; });
    dialog.submitComment();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().startsWith("The desktop could not open "),
             qPrintable(messages.first()));
    // The desktop's own reason ends the message, and the page's path stands before it, so the user
    // can find the page.
    QVERIFY2(messages.first().endsWith(": no browser"), qPrintable(messages.first()));
    QVERIFY2(
        messages.first().contains(QString::fromStdString(runtime.file("morvane_process.html"))),
        qPrintable(messages.first()));
  }

 private:
  // The services of the cases that make the dialog alone, without a window.
  testsupport::FakeDesktop desktop_;
  // These references only shorten the names. They must stay below desktop_, as members are
  // initialised in the order they are declared.
  platform::fake::FakeFolders& folders_ = desktop_.folders;
  platform::fake::FakeFileSystem& fileSystem_ = desktop_.fileSystem;
  platform::fake::FakeRegistry& registry_ = desktop_.registry;
  platform::fake::FakeFileInfoSource& files_ = desktop_.files;
  platform::fake::FakeDesktopServices& services_ = desktop_.services;
};

// Makes a main() with the application object that widgets need, and runs the private slots as
// cases.
QTEST_MAIN(CommentDialogTest)
#include "comment_dialog_test.moc"
