// SPDX-License-Identifier: MIT
// The main window as a desktop user expects it: keys, mnemonics, the popup over empty space,
// bars that stay, the placement kept between runs, texts that fit or say they do not.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QToolBar>
#include <QToolTip>

#include "base/environment.h"
#include "knowledge/name_lists.h"
#include "platform/fake/fake_file_info_source.h"
#include "platform/fake/fake_process_source.h"
#include "platform/fake/fake_window_source.h"
#include "sampling/row_sort.h"
#include "sampling/sampling_fixture.h"
#include "ui/block_list_dialog.h"
#include "ui/column_layout.h"
#include "ui/main_window.h"
#include "ui/menu_mnemonics.h"
#include "ui/process_commands.h"
#include "ui/process_list_delegate.h"
#include "ui/process_list_model.h"
#include "ui/process_list_view.h"
#include "ui/run_dialog.h"
#include "ui/shipped_files.h"
#include "ui/system_commands.h"
#include "ui/window_fixture.h"
#include "ui/window_placement.h"

namespace {

using testsupport::WindowFixture;
using ui::Command;

// The id is added to the creation time, so two processes with different ids also differ in
// creation time. The executable path is derived from the name as "/usr/bin/" plus name, and later
// expectations spell that path out, so changing the prefix here breaks them.
void addProcess(platform::fake::FakeProcessSource& processes, std::uint32_t id,
                const std::string& name) {
  platform::fake::FakeProcess p;
  p.processId = id;
  p.exeFile = name;
  p.executablePath = "/usr/bin/" + name;
  p.creationTime = testsupport::kNow - 60 * testsupport::kSecond + id;
  p.commandLine = p.executablePath + " --with --some --arguments";
  processes.add(p);
}

// Returns 0 when nothing is selected, so test processes need ids other than 0 to be told apart
// from no selection.
std::uint32_t selectedId(ui::MainWindow& window) {
  const sampling::ProcessRecord* record = window.processList()->selectedRecord();
  return record ? record->processId : 0;
}

// The point is in viewport coordinates, so mouse events built from it go to the view's viewport
// and not to the view. It holds only until the list is sorted or scrolled.
QPoint centreOfRow(ui::MainWindow& window, int row) {
  ui::ProcessListView* view = window.processList();
  return view->visualRect(view->model()->index(row, 0)).center();
}

// Closing a submenu can leave its parent menu as the active popup, so this repeats until none is
// left. A popup that refused to close would keep it looping.
void closePopups() {
  while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
}

// A doubled ampersand stands for one shown ampersand, so it is parked as a control character
// before the single marks are removed. "Tom &&&Jerry" becomes the parked character plus "&Jerry",
// then loses the mark and ends as "Tom &Jerry".
QString withoutMnemonic(QString text) {
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  return text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
}

}  // namespace

// Qt Test runs the private slots as test functions, feeds each one that has a twin ending in _data
// from that twin's table, and calls cleanup() after each run. A popup left open by a failed check
// would otherwise take the input meant for the next test.
class WindowConventionsTest : public QObject {
  Q_OBJECT

 private slots:
  // Every test starts as a first run: each fixture has a settings store of its own.
  void cleanup() { closePopups(); }

  // ---- The keyboard ----

  void everyMenuAndItemHasAMnemonicOfItsOwn() {
    WindowFixture f;
    ui::MainWindow& window = f.window();
    // A mnemonic must be unique only among the entries shown together, so the menu bar's titles
    // form one group and each menu, submenus included, forms another. The same letter may appear
    // in two groups.
    QList<QList<QAction*>> menus{window.menuBar()->actions()};
    for (QMenu* menu : window.findChildren<QMenu*>()) menus << menu->actions();
    for (const QList<QAction*>& actions : menus) {
      QSet<QChar> letters;
      for (QAction* action : actions) {
        // Separators and hidden actions cannot be chosen by key, so they neither need a letter nor
        // use one up.
        if (action->isSeparator() || !action->isVisible()) continue;
        const QChar letter = ui::mnemonicOf(action->text());
        QVERIFY2(!letter.isNull(), qPrintable(action->text()));
        QVERIFY2(!letters.contains(letter), qPrintable(action->text()));
        letters.insert(letter);
      }
    }
    QCOMPARE(window.menuBar()->actions().first()->text(), QString("&File"));
    QCOMPARE(window.command(Command::EndProcess).text(), QString("&End Process"));
  }

  // The dialogs' letters: each button and labelled field has one of its own, and Alt with a
  // label's letter moves to its field.
  void everyDialogsMnemonicsAreItsOwn() {
    WindowFixture f;
    ui::RunDialog run(f.desktop.registry, f.desktop.services, {}, nullptr);
    ui::BlockListDialog blocks(f.lists(), nullptr);
    for (QDialog* dialog : {static_cast<QDialog*>(&run), static_cast<QDialog*>(&blocks)}) {
      // The dialog has to be on screen first: the visibility check below would skip the widgets of
      // a hidden dialog, and keyboard focus cannot move inside one.
      dialog->show();
      QVERIFY(QTest::qWaitForWindowExposed(dialog));
      QSet<QChar> letters;
      for (QWidget* widget : dialog->findChildren<QWidget*>()) {
        const auto* label = qobject_cast<QLabel*>(widget);
        // Only buttons and labels with a buddy take part. A label without a buddy has no field for
        // Alt and a letter to reach.
        if (!qobject_cast<QAbstractButton*>(widget) && !(label && label->buddy())) continue;
        if (!widget->isVisible()) continue;
        // Buttons and labels share no base class with a text() method, but both have a "text"
        // property, so one lookup serves the two.
        const QString text = widget->property("text").toString();
        const QChar letter = ui::mnemonicOf(text);
        if (letter.isNull()) continue;
        QVERIFY2(!letters.contains(letter), qPrintable(dialog->objectName() + ": " + text));
        letters.insert(letter);
        // Labels alone are tried with the key, because Alt with a button's letter would press the
        // button and could close the dialog or start its action.
        if (label) {
          QTest::keyClick(dialog, letter.toLatin1(), Qt::AltModifier);
          // When a field hands its focus to a proxy, the application reports the proxy as the
          // focus widget, so the proxy is the one to expect if there is one.
          QTRY_COMPARE(QApplication::focusWidget(), label->buddy()->focusProxy()
                                                        ? label->buddy()->focusProxy()
                                                        : label->buddy());
        }
      }
      dialog->hide();
    }
  }

  // In this table an empty "preferred" means no preference, and each character of "taken" is one
  // letter already in use. "marked" is the whole caption expected back.
  void mnemonicsKeepTheCataloguesAmpersands_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("preferred");
    QTest::addColumn<QString>("taken");
    QTest::addColumn<QString>("marked");
    // The preferred r is free and first occurs as the second character, so the mark goes in front
    // of it.
    QTest::newRow("preferred letter") << "Properties"
                                      << "r"
                                      << ""
                                      << "P&roperties";
    // Letters are compared without regard to case: the taken "p" rules out the capital P, and the
    // next letter, r, gets the mark.
    QTest::newRow("first free letter") << "Properties"
                                       << ""
                                       << "p"
                                       << "P&roperties";
    QTest::newRow("letter taken, next one") << "End Process"
                                            << "e"
                                            << "e"
                                            << "E&nd Process";
    // The pair of ampersands stays as it is and the mark is put before the J, which makes three in
    // a row: two for the shown character and one for the mnemonic.
    QTest::newRow("shown ampersand is no mnemonic") << "Tom &&Jerry"
                                                    << "j"
                                                    << "t"
                                                    << "Tom &&&Jerry";
    // A caption that already carries a mark comes back unchanged, even though another letter is
    // preferred and free.
    QTest::newRow("already marked") << "&Open"
                                    << "p"
                                    << ""
                                    << "&Open";
    // With both letters taken there is nothing left to mark, so the caption comes back without a
    // mnemonic. No letter in brackets is added to a Latin caption.
    QTest::newRow("no free letter") << "ab"
                                    << ""
                                    << "ab"
                                    << "ab";
    // Chinese and Japanese captions: a Latin letter in brackets after the caption.
    QTest::newRow("Japanese, the preferred letter") << "ファイル"
                                                    << "f"
                                                    << ""
                                                    << "ファイル(&F)";
    // With F taken and no Latin letter in the caption, the bracketed letter falls back to A.
    QTest::newRow("Chinese, preferred taken") << "文件"
                                              << "f"
                                              << "f"
                                              << "文件(&A)";
    // The caption has Latin letters of its own, so the mark goes on the first of them and no
    // bracket is added.
    QTest::newRow("Japanese with a Latin letter of its own") << "CPU 時間"
                                                             << ""
                                                             << ""
                                                             << "&CPU 時間";
    // The preferred f does not occur in the caption. The first Cyrillic letter is marked instead
    // of adding a Latin one in brackets.
    QTest::newRow("Cyrillic letters are keys of their layout") << "Файл"
                                                               << "f"
                                                               << ""
                                                               << "&Файл";
  }
  void mnemonicsKeepTheCataloguesAmpersands() {
    QFETCH(QString, caption);
    QFETCH(QString, preferred);
    QFETCH(QString, taken);
    QFETCH(QString, marked);
    QSet<QChar> letters;
    for (QChar c : taken) letters.insert(c);
    // The null character stands for no preference. The test for an empty string also keeps
    // preferred[0] from reading past its end.
    QCOMPARE(ui::withMnemonic(caption, preferred.isEmpty() ? QChar() : preferred[0], letters),
             marked);
  }

  void theUsualKeysReachTheirCommands() {
    WindowFixture f;
    addProcess(f.processes, 21, "editor");
    ui::MainWindow& window = f.window();
    // A reference to the fixture's list, not a copy, so questions asked later show up in it.
    const QStringList& questions = f.questions;  // answered No
    // The list of calls is compared as a whole further down, so calls recorded up to this point
    // must not count.
    f.desktop.services.clearCalls();
    window.show();
    window.activateWindow();
    // Key presses turn into shortcuts only in the active window, so the test waits for activation
    // and not just for exposure.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_VERIFY(f.rowOf(21) >= 0);
    ui::ProcessListView* view = window.processList();
    view->setFocus();
    window.withWorkerStopped([&] { f.select(21); });

    // The question is answered No, so the process stays in the list and remains selected for the
    // Properties key that follows.
    QTest::keyClick(view, Qt::Key_Delete);  // End Process, with its question
    QCOMPARE(questions.size(), 1);
    QVERIFY2(questions[0].contains("editor"), qPrintable(questions[0]));
    QTest::keyClick(view, Qt::Key_Return, Qt::AltModifier);  // Properties
    // Comparing the complete list also shows that the refused End Process made no call to the
    // services.
    QCOMPARE(f.desktop.services.calls(), std::vector<std::string>{"properties /usr/bin/editor"});
    QTest::keyClick(view, Qt::Key_F1);  // Help
    const QList<QUrl> opened = testsupport::openedAddresses(f.desktop.services);
    QCOMPARE(opened.size(), 1);
    // toLocalFile() gives an empty string for an address that is not a local file, so this also
    // checks that the help opens from disk.
    QVERIFY(opened[0].toLocalFile().endsWith("help/Ostrel.html"));
    // The spy must be connected before the key is pressed. It proves that F5 triggers the command,
    // not what a refresh then does.
    QSignalSpy refreshed(&window.command(Command::Refresh), &QAction::triggered);
    QTest::keyClick(view, Qt::Key_F5);
    QCOMPARE(refreshed.size(), 1);

    // Alt+F opens the File menu, F10 the menu bar's first menu.
    QMenu* file = window.findChild<QMenu*>("menufile");
    QTest::keyClick(&window, Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(file->isVisible());
    // The menu has to be gone before the next key is sent, because an open popup would receive F10
    // itself.
    closePopups();
    QTRY_VERIFY(!file->isVisible());
    QTest::keyClick(view, Qt::Key_F10);
    QTRY_VERIFY(file->isVisible());
    closePopups();
    QVERIFY(f.messages.isEmpty());  // no box was shown
    window.close();
  }

  // ---- The popup ----

  void aRightClickActsOnTheRowUnderThePointerAndOverEmptySpaceOnNone() {
    WindowFixture f;
    for (std::uint32_t id : {31u, 32u, 33u}) {
      addProcess(f.processes, id, "tool" + std::to_string(id));
    }
    ui::MainWindow& window = f.window();
    const QStringList& questions = f.questions;  // answered No
    window.resize(700, 500);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(f.rows().size(), std::size_t{3});
    ui::ProcessListView* view = window.processList();
    QWidget* viewport = view->viewport();

    // Points computed from row positions must stay true until the mouse events arrive, so the
    // whole exchange runs inside withWorkerStopped and the sorting below is the one thing meant to
    // move rows.
    window.withWorkerStopped([&] {
      // Pressed over tool33; before the button comes up the list is sorted, so that another row
      // is under the pointer at the release.
      const QPoint at = centreOfRow(window, f.rowOf(33));
      QTest::mousePress(viewport, Qt::RightButton, {}, at);
      // The row is selected on the press, before the button is released and the popup appears.
      QCOMPARE(selectedId(window), 33u);
      view->headerClicked(sampling::kColumnName, Qt::LeftButton);
      view->headerClicked(sampling::kColumnName, Qt::LeftButton);  // descending: 33 first
      // Checks the test's own premise: the sort really moved tool33 away from the pointer. Without
      // that, the release would prove nothing about which row the popup acts on.
      QVERIFY(f.rowOf(33) != view->indexAt(at).row());
      QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
      QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
      closePopups();
      // The selection followed the process to its new row and was not replaced by the row now
      // under the pointer, so End Process below asks about tool33.
      QCOMPARE(selectedId(window), 33u);
      QVERIFY(window.command(Command::EndProcess).isEnabled());
      window.command(Command::EndProcess).trigger();
      QCOMPARE(questions.size(), 1);
      QVERIFY2(questions[0].contains("tool33"), qPrintable(questions[0]));

      // Below the last row: nothing stays selected and the row commands are disabled.
      const QPoint below(10, viewport->height() - 5);
      // Another premise: three rows must leave room near the bottom of the viewport. If this
      // fails, the window is too low for the font in use.
      QVERIFY(!view->indexAt(below).isValid());
      QTest::mouseClick(viewport, Qt::RightButton, {}, below);
      QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
      QCOMPARE(view->selectedRecord(), nullptr);
      for (Command command : {Command::EndProcess, Command::EndProcessTree, Command::BlockProcess,
                              Command::ShowDetails, Command::Properties, Command::WebLookup,
                              Command::Comment, Command::PriorityHigh}) {
        QVERIFY2(!window.command(command).isEnabled(), ui::commandName(command));
      }
      closePopups();
      // Triggering a disabled QAction does nothing, so the count stays at the one question asked
      // for tool33.
      window.command(Command::EndProcess).trigger();
      QCOMPARE(questions.size(), 1);
    });
    QVERIFY(f.messages.isEmpty());  // no box was shown
    window.close();
  }

  // ---- The bars ----

  void theBarsCannotBeHidden() {
    WindowFixture f;
    ui::MainWindow& window = f.window();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // QMainWindow asks this method for the menu that switches toolbars on and off at a right
    // click. A null result means that no such menu opens.
    QVERIFY(window.createPopupMenu() == nullptr);
    auto* toolbar = window.findChild<QToolBar*>("toolbar");
    QVERIFY(toolbar && !toolbar->isMovable() && !toolbar->isFloatable());
    for (QWidget* bar : std::initializer_list<QWidget*>{window.menuBar(), toolbar}) {
      const QPoint inside(bar->width() - 3, bar->height() / 2);
      // The event carries the point both in the bar's coordinates and in screen coordinates.
      // sendEvent() delivers it before returning, so the check for a popup can follow at once.
      QContextMenuEvent event(QContextMenuEvent::Mouse, inside, bar->mapToGlobal(inside));
      QApplication::sendEvent(bar, &event);
      QVERIFY(QApplication::activePopupWidget() == nullptr);
    }
    QVERIFY(toolbar->isVisible());
    window.close();
  }

  // ---- The session's commands ----

  // The session menu is named as the system names it, whatever the record says of the system.
  void theSessionMenuIsNamedAsTheSystemNamesIt() {
    const std::pair<platform::SessionMenuName, QString> cases[] = {
        {platform::SessionMenuName::ShutDownOrRestart, "Shut Down or Restart"},
        {platform::SessionMenuName::ExitWindows, "Exit Windows"},
    };
    for (const auto& [name, caption] : cases) {
      // Each case has a fixture of its own, and the name is set before the window is asked for, so
      // that the menu is captioned with it.
      WindowFixture f;
      f.desktop.folders.setSessionMenuName(name);
      ui::MainWindow& window = f.window();
      QMenu* session = window.findChild<QMenu*>("menuexport");
      // The mnemonic is stripped because its place depends on the letters other menus have taken.
      // Only the wording matters here.
      QCOMPARE(withoutMnemonic(session->menuAction()->text()), caption);
      // The File menu shows tooltips, so that a disabled command can say why.
      QVERIFY(window.findChild<QMenu*>("menufile")->toolTipsVisible());
    }
  }

  // ---- The placement ----

  void placementTexts_data() {
    // The text holds left, top, width, height and a flag for maximised, separated by commas.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<bool>("maximised");
    QTest::newRow("plain") << "10,20,640,480,0" << true << QRect(10, 20, 640, 480) << false;
    // Negative positions are accepted, while a width of zero, as in the "no size" row, makes the
    // whole text invalid.
    QTest::newRow("maximised") << "-8,-8,800,600,1" << true << QRect(-8, -8, 800, 600) << true;
    QTest::newRow("blanks") << " 1, 2, 3, 4, 0" << true << QRect(1, 2, 3, 4) << false;
    QTest::newRow("four numbers") << "1,2,3,4" << false << QRect() << false;
    QTest::newRow("no size") << "1,2,0,4,0" << false << QRect() << false;
    QTest::newRow("not numbers") << "a,b,c,d,e" << false << QRect() << false;
    QTest::newRow("empty") << "" << false << QRect() << false;
  }
  void placementTexts() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QRect, geometry);
    QFETCH(bool, maximised);
    const auto placement = ui::windowPlacementFromText(text);
    QCOMPARE(placement.has_value(), valid);
    // An invalid text yields an empty optional, which must not be dereferenced below.
    if (!valid) return;
    QCOMPARE(placement->geometry, geometry);
    QCOMPARE(placement->maximised, maximised);
    // Writing a placement and reading it back must give an equal one. The "blanks" row shows why
    // values and not texts are compared: its spaces need not come back.
    QCOMPARE(ui::windowPlacementFromText(ui::windowPlacementText(*placement)), placement);
  }

  // The figures assume the two screens of the test function: 1920 by 1080 at the origin, which is
  // the primary one, and 1280 by 1024 directly to its right, ending at 3200.
  void aWindowOffEveryScreenOpensOnThePrimaryOne_data() {
    QTest::addColumn<QRect>("wanted");
    QTest::addColumn<QRect>("placed");
    const QRect left(0, 0, 1920, 1080);
    QTest::newRow("on the first screen") << QRect(100, 100, 600, 400) << QRect(100, 100, 600, 400);
    QTest::newRow("on the second screen")
        << QRect(2000, 100, 600, 400) << QRect(2000, 100, 600, 400);
    // From -550 and -350 a 600 by 400 window still shows 50 by 50 pixels, which is enough for it
    // to stay where it was.
    QTest::newRow("mostly off, a corner left")
        << QRect(-550, -350, 600, 400) << QRect(-550, -350, 600, 400);
    // Only 20 pixels of width remain visible (600 - 580), so the window is centred on the primary
    // screen: (1920 - 600) / 2 = 660 and (1080 - 400) / 2 = 340.
    QTest::newRow("a sliver left") << QRect(-580, 100, 600, 400) << QRect(660, 340, 600, 400);
    QTest::newRow("where a removed screen was")
        << QRect(4000, 100, 600, 400) << QRect(660, 340, 600, 400);
    // A window larger than the primary screen is cut to the screen's size, which puts it at the
    // origin.
    QTest::newRow("larger than the primary screen")
        << QRect(-5000, 0, 3000, 2000) << QRect(0, 0, 1920, 1080);
  }
  void aWindowOffEveryScreenOpensOnThePrimaryOne() {
    QFETCH(QRect, wanted);
    QFETCH(QRect, placed);
    const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    QCOMPARE(ui::placeOnScreens(wanted, screens, screens[0]), placed);
  }

  void thePlacementIsKeptBetweenRuns() {
    // The fixture's services and settings; each run is a window of its own over them.
    WindowFixture f;
    ui::Backend& backend = f.backend;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Measured from the available area, so the window stays clear of panels and the position is
    // valid wherever that area begins.
    const QRect chosen(screen.left() + 30, screen.top() + 40, 620, 450);
    {
      ui::MainWindow window(backend);
      window.show();
      QVERIFY(QTest::qWaitForWindowExposed(&window));
      window.setGeometry(chosen);
      // The window system may apply a new geometry later, so the test waits for it before closing;
      // closing is what stores the placement.
      QTRY_COMPARE(window.geometry(), chosen);
      window.close();
    }
    auto tool = f.desktop.registry.openKey(platform::Hive::CurrentUser, base::kToolKey, false);
    // Wrapped in an optional because readString() returns one and QCOMPARE needs the same type on
    // both sides. With an available area starting at 0,0 the text is "30,40,620,450,0".
    const std::optional<std::string> stored(ui::windowPlacementText({chosen, false}).toStdString());
    QCOMPARE(tool->readString(ui::kWindowPlacementValue), stored);
    // Restored and stored again: the same figures, run after run.
    for (int run = 0; run < 2; ++run) {
      // Two rounds reveal drift: if the frame's offset were added on restoring or storing, the
      // figures would differ after a run.
      ui::MainWindow window(backend);
      window.show();
      QVERIFY(QTest::qWaitForWindowExposed(&window));
      QCOMPARE(window.geometry(), chosen);
      window.close();
      QCOMPARE(tool->readString(ui::kWindowPlacementValue), stored);
    }

    // A placement on a screen that is no longer there: the window opens on the primary one.
    tool->writeString(ui::kWindowPlacementValue, "-30000,-30000,620,450,0");
    ui::MainWindow window(backend);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The size is kept when the window is moved back. Its exact position is not fixed here, only
    // that its centre lies on the primary screen.
    QCOMPARE(window.size(), chosen.size());
    QVERIFY(screen.contains(window.geometry().center()));
    window.close();
  }

  // The widths, the order and the sort the user left the columns in come back at the next
  // start, and are stored again as they were.
  void theColumnArrangementIsKeptBetweenRuns() {
    WindowFixture f;
    addProcess(f.processes, 41, "first");
    addProcess(f.processes, 42, "second");
    ui::Backend& backend = f.backend;
    std::array<int, sampling::kColumnCount> widths{};
    std::array<int, sampling::kColumnCount> order{};
    {
      ui::MainWindow window(backend);
      // Connected before the window is shown, so that the first pass cannot slip by unnoticed.
      QSignalSpy passes(&window, &ui::MainWindow::passEnded);
      window.show();
      QVERIFY(QTest::qWaitForWindowExposed(&window));
      // The columns are fitted to the first rows before the first pass.
      QTRY_VERIFY(!passes.isEmpty());
      ui::ProcessListView* view = window.processList();
      // This has to come after the wait for the first pass, since the fitting to the first rows
      // would overwrite a width set earlier.
      view->setColumnWidth(sampling::kColumnCpuTime, 141);
      // moveSection() takes visual positions, not column numbers, so the column's present position
      // is looked up first.
      view->header()->moveSection(view->header()->visualIndex(sampling::kColumnMemUsage), 1);
      view->headerClicked(sampling::kColumnCpuTime, Qt::LeftButton);
      view->headerClicked(sampling::kColumnCpuTime, Qt::LeftButton);  // descending
      for (int column = 0; column < sampling::kColumnCount; ++column) {
        // Hidden columns are recorded as 0, which the comparison after the restart uses to skip
        // them.
        widths[column] = view->isColumnHidden(column) ? 0 : view->columnWidth(column);
      }
      order = view->columnOrder();
      QCOMPARE(order[1], int(sampling::kColumnMemUsage));
      window.close();
    }
    auto key = f.desktop.registry.openKey(platform::Hive::CurrentUser,
                                          std::string(base::kToolKey) + "\\Column", false);
    QVERIFY(key);
    // Turns a stored number into an optional text, so that the four values fit one vector and
    // compare in one go. A value that is absent stays empty and does not turn into "0".
    const auto number = [&](const char* name) -> std::optional<std::string> {
      const std::optional<std::int32_t> value = key->readNumber(name);
      if (!value) return std::nullopt;
      return std::to_string(*value);
    };
    const auto stored = [&] {
      return std::vector<std::optional<std::string>>{
          key->readString(ui::kColumnWidthsValue), key->readString(ui::kColumnOrderValue),
          number(ui::kSortColumnValue), number(ui::kSortDescendingValue)};
    };
    const auto first = stored();
    QCOMPARE(first[1], std::optional<std::string>(ui::columnOrderText(order)));
    QCOMPARE(first[2], std::optional<std::string>(std::to_string(sampling::kColumnCpuTime)));
    QCOMPARE(first[3], std::optional<std::string>("1"));
    for (int run = 0; run < 2; ++run) {
      ui::MainWindow window(backend);
      window.show();
      QVERIFY(QTest::qWaitForWindowExposed(&window));
      QTRY_COMPARE(window.rows().size(), std::size_t{2});
      ui::ProcessListView* view = window.processList();
      QTRY_COMPARE(view->sortColumn(), int(sampling::kColumnCpuTime));
      QVERIFY(!view->sortAscending());
      QCOMPARE(view->columnOrder(), order);
      // Column 0 is left out of this comparison, but its stored width is still covered by the
      // comparison of the stored values after closing.
      for (int column = 1; column < sampling::kColumnCount; ++column) {
        if (widths[column] > 0) QCOMPARE(view->columnWidth(column), widths[column]);
      }
      window.close();
      // Closing stores the arrangement again. Any change made while restoring, such as a new
      // fitting, would show up here as a difference.
      QCOMPARE(stored(), first);
    }
  }

  void storedArrangementTexts_data() {
    QTest::addColumn<QString>("widths");
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("widthsRead");
    QTest::addColumn<QString>("orderRead");
    // Sixteen entries are read into seventeen columns: the missing width becomes 0 and the missing
    // column 16 goes to the end of the order.
    QTest::newRow("as stored") << "200,60,250,100,50,36,68,80,120,120,50,80,70,250,130,100"
                               << "1,0,2,3,4,5,6,7,8,9,10,11,12,13,14,15"
                               << "200,60,250,100,50,36,68,80,120,120,50,80,70,250,130,100,0"
                               << "1,0,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16";
    // Among the widths, "x", -4 and 99999 become 0 while the padded 7 is accepted. In the order,
    // the second 3, the out-of-range 99 and -1, and "zz" are dropped, leaving 3,2; the columns not
    // named follow in ascending order.
    QTest::newRow("short, damaged entries") << "90,x,-4,99999, 7 "
                                            << "3,3,99,-1,zz,2"
                                            << "90,0,0,0,7,0,0,0,0,0,0,0,0,0,0,0,0"
                                            << "3,2,0,1,4,5,6,7,8,9,10,11,12,13,14,15,16";
    QTest::newRow("empty") << ""
                           << ""
                           << "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"
                           << "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16";
  }

  void storedArrangementTexts() {
    QFETCH(QString, widths);
    QFETCH(QString, order);
    QFETCH(QString, widthsRead);
    QFETCH(QString, orderRead);
    // Reading and then writing gives a normal form, so the repaired arrangement can be compared as
    // text.
    QCOMPARE(QString::fromStdString(
                 ui::columnWidthsText(ui::columnWidthsFromText(widths.toStdString()))),
             widthsRead);
    QCOMPARE(
        QString::fromStdString(ui::columnOrderText(ui::columnOrderFromText(order.toStdString()))),
        orderRead);
  }

  // A column shown for the first time is as wide as its caption and its widest text among the
  // rows on screen, not the narrow width it was made with.
  void aColumnShownForTheFirstTimeFitsItsCaptionAndTexts_data() {
    QTest::addColumn<int>("column");
    QTest::newRow("Threads") << int(sampling::kColumnThreads);
    QTest::newRow("PID") << int(sampling::kColumnPid);
    QTest::newRow("Command Line") << int(sampling::kColumnCommandLine);
  }

  void aColumnShownForTheFirstTimeFitsItsCaptionAndTexts() {
    QFETCH(int, column);
    // A desktop font large enough that no caption fits the width the column was made with.
    const QFont before = QApplication::font();
    // A failed check returns from the function early, so the font is restored by a guard.
    // Otherwise the large font would leak into the tests that follow.
    const auto restoreFont = qScopeGuard([&] { QApplication::setFont(before); });
    QFont large = before;
    large.setPointSize(before.pointSize() * 2);
    // Set before the fixture is built, so that the window is made with the large font.
    QApplication::setFont(large);
    WindowFixture f;
    addProcess(f.processes, 4242424, "a-program-name-that-is-fairly-long");
    ui::MainWindow& window = f.window();
    QSignalSpy passes(&window, &ui::MainWindow::passEnded);
    window.resize(900, 500);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(!passes.isEmpty());  // the first rows are in and fitted, a pass went by
    ui::ProcessListView* view = window.processList();
    QTRY_VERIFY(view->model()->rowCount() == 1);
    // Premise of the test: the column must still be hidden, or showing it below would not be its
    // first time.
    QVERIFY(view->isColumnHidden(column));
    // The tree and back: the list's model is replaced meanwhile.
    window.command(Command::TreeView).trigger();
    window.command(Command::TreeView).trigger();
    QAction& toggle = window.columnCommand(static_cast<sampling::ListColumn>(column));
    toggle.trigger();
    QVERIFY(!view->isColumnHidden(column));
    // Fetched after the switch to the tree and back, because an index taken earlier would belong
    // to the model that was replaced.
    const QModelIndex cell = view->model()->index(0, column);
    const QFontMetrics metrics(view->font());
    // Its values come with the next pass when the column was not read while hidden.
    QTRY_VERIFY(!cell.data().toString().isEmpty());
    // A fitted column has a maximum width, so a longer text counts only up to that maximum less
    // 12. The check below adds 8 and so asks for at most the maximum less 4, which a long command
    // line needs.
    const int text = std::min(metrics.horizontalAdvance(cell.data().toString()),
                              ui::ProcessListView::kMaximumFittedWidth - 12);
    QTRY_VERIFY2(view->columnWidth(column) >= text + 8,
                 qPrintable(QString("%1 < %2").arg(view->columnWidth(column)).arg(text)));
    QVERIFY2(view->columnWidth(column) >= view->header()->sectionSizeHint(column),
             qPrintable(QString("%1 < %2")
                            .arg(view->columnWidth(column))
                            .arg(view->header()->sectionSizeHint(column))));
    window.close();
  }

  // ---- Texts that fit ----

  void columnsFitTheirCaptionsAndContentsAndCutTextsShowAToolTip() {
    WindowFixture f;
    const std::string program = "a-program-with-a-really-quite-long-name-that-goes-on-and-on";
    addProcess(f.processes, 41, program);
    platform::FileVersionInfo maker;
    maker.companyName = "The Free Software Foundation of Somewhere, Incorporated";
    // The version information is found by path, so this has to match the path addProcess() builds
    // from the name.
    f.desktop.files.setVersionInfo("/usr/bin/" + program, maker);
    f.desktop.load.setMachine(0, 0);  // one processor, for the CPU tooltip
    ui::MainWindow& window = f.window();
    for (sampling::ListColumn column :
         {sampling::kColumnExecutable, sampling::kColumnPriority, sampling::kColumnThreads,
          sampling::kColumnCompany, sampling::kColumnStarted}) {
      window.columnCommand(column).trigger();
    }
    // Deliberately narrower than the columns shown, so that the yielding columns have to shrink.
    window.resize(500, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(f.rows().size(), std::size_t{1});
    ui::ProcessListView* view = window.processList();
    QHeaderView* header = view->header();
    const QFontMetrics metrics(view->font());
    QCOMPARE(view->font(), QApplication::font());
    // Too narrow for every text: the path and the maker give way, down to their captions; the
    // figures and times stay whole.
    for (int column : ui::ProcessListView::kYieldingColumns) {
      QTRY_COMPARE(header->sectionSize(column), header->sectionSizeHint(column));
    }
    QVERIFY(header->sectionSize(sampling::kColumnStarted) >=
            metrics.horizontalAdvance(
                view->model()->index(0, sampling::kColumnStarted).data().toString()));
    // A hidden section reports 0 for both its size and its size hint, so it passes without a
    // special case.
    for (int column = 0; column < 10; ++column) {
      // Caption and sort arrow fit side by side.
      QVERIFY2(header->sectionSize(column) >= header->sectionSizeHint(column),
               qPrintable(QString::number(column)));
    }
    // The row is as high as the desktop's font needs.
    QTRY_VERIFY(view->visualRect(view->model()->index(0, 0)).height() >= metrics.height());

    // The executable's path is cut in a narrow column, with its whole text as the tooltip; a
    // text that fits has none; the CPU cell's figure fits and its tooltip says what the share
    // comes to in processors.
    const QString cpuTip = ui::ProcessListModel::cpuToolTip(0, 1);
    // An empty expectation means "no tooltip" in the table below, so an empty text here would turn
    // the CPU case into its opposite.
    QVERIFY(!cpuTip.isEmpty());
    const struct {
      const char* what;
      int column;
      int width;
      QString expected;  // empty: no tooltip
    } cases[] = {
        {"a cut path", sampling::kColumnExecutable, 60,
         QString::fromStdString("/usr/bin/" + program)},
        {"a figure that fits", sampling::kColumnThreads, 200, QString()},
        {"the CPU share", sampling::kColumnCpu, 200, cpuTip},
    };
    for (const auto& c : cases) {
      view->setColumnWidth(c.column, c.width);
      // Qt hides a tooltip after a short delay, so the loop waits until the one from the previous
      // case is gone.
      QToolTip::hideText();
      QTRY_VERIFY(!QToolTip::isVisible());
      const QModelIndex cell = view->model()->index(0, c.column);
      // The window is narrower than its columns, so the cell may lie outside the viewport. Its
      // rectangle is read after scrolling.
      view->scrollTo(cell);
      const QRect rect = view->visualRect(cell);
      // Sending the help event directly replaces hovering and its delay.
      QHelpEvent help(QEvent::ToolTip, rect.center(), view->viewport()->mapToGlobal(rect.center()));
      QApplication::sendEvent(view->viewport(), &help);
      if (c.expected.isEmpty()) {
        // The absence of a tooltip cannot be waited for, so it is given 50 milliseconds in which
        // to appear wrongly.
        QTest::qWait(50);
        QVERIFY2(!QToolTip::isVisible(), c.what);
      } else {
        QTRY_VERIFY2(QToolTip::isVisible(), c.what);
        // Rich text that shows each character of the cell's text, or plain text.
        QTextDocument shown, expected;
        // Both texts go through the same HTML reading and are compared as plain text, so escaping
        // and markup in the tooltip make no difference.
        shown.setHtml(QToolTip::text());
        expected.setHtml(c.expected);
        QCOMPARE(shown.toPlainText(), expected.toPlainText());
      }
    }
    QToolTip::hideText();
    window.close();
  }

  void theDelegateCutsWithAnEllipsisAndRowsFollowTheFont() {
    sampling::ProcessList rows;
    ui::ProcessListModel model(rows);
    rows.append().exePath = "/usr/lib/a/rather/long/path/to/some/program";
    ui::ProcessListDelegate delegate({});
    const QModelIndex index = model.index(0, sampling::kColumnExecutable);
    QStyleOptionViewItem option;
    option.font = QApplication::font();
    option.rect = QRect(0, 0, 60, 18);
    // At 60 pixels the path does not fit, and cutText() returns the whole text, which is what a
    // tooltip needs.
    QCOMPARE(delegate.cutText(option, index), QString::fromStdString(rows.at(0).exePath));
    // The text's own width plus 20 pixels leaves room for the cell's margins, so nothing is cut
    // and the result is empty.
    option.rect.setWidth(QFontMetrics(option.font).horizontalAdvance(index.data().toString()) + 20);
    QCOMPARE(delegate.cutText(option, index), QString());

    QFont large = option.font;
    large.setPixelSize(40);
    option.font = large;
    QVERIFY(delegate.sizeHint(option, index).height() >= QFontMetrics(large).height());
    // The model is declared after the list and so is destroyed before it. Detaching the observer
    // here keeps the list from referring to a model that is gone.
    rows.setObserver(nullptr);
  }
};

QTEST_MAIN(WindowConventionsTest)
#include "window_conventions_test.moc"
