// SPDX-License-Identifier: MIT
// The Windows tool's window on its platform's backend (the one `makeBackend` makes), driven in
// this process on a display of the test's own: it starts and shows, lists the system's own
// processes and a busy child of the test with the version information of the child's executable,
// the child's own processor time (growing, not the test's), its icon drawn, and the priority
// class set through the menu in its row and the menu's tick; takes the system's message font and
// Windows' keys (Alt+F4 exits) and failure texts; stores the shown columns and Always on Top
// under the tool's key, ends the child when End Process is answered Yes in the real question
// box, and closes.
//
// With the Windows backend this changes the stored settings of the current user, so it runs only
// under Wine, in the prefix of the test run; anywhere else it skips.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

#include "base/environment.h"
#include "platform/backend.h"
#include "ui/commands.h"
#include "ui/desktop_session.h"
#include "ui/main_window.h"
#include "ui/platform_texts.h"
#include "ui/process_list_delegate.h"
#include "ui/process_list_view.h"
#include "ui/ui_text.h"

namespace {

using ui::Command;

#ifdef TM_E2E_WINDOWS_BACKEND
constexpr bool kRealBackend = true;
#else
constexpr bool kRealBackend = false;
#endif

bool underWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// What one row showed, copied under the row lock.
struct Row {
  std::uint32_t id = 0;
  std::string exe;
  std::string company;
  std::string description;
  std::int32_t priorityBase = 0;
  double cpuTime = 0;
  bool cpuTimeKnown = false;
  std::int32_t iconIndex = -1;
};

std::vector<Row> rowsOf(ui::MainWindow& window) {
  std::vector<Row> rows;
  const auto locked = window.rows().read();
  for (std::size_t i = 0; i < window.rows().size(); ++i) {
    const sampling::ProcessRecord& r = window.rows().at(i);
    rows.push_back({r.processId, r.exeName, r.company, r.description, r.priorityBase, r.lastCpuTime,
                    r.cpuTimeKnown, r.iconIndex});
  }
  return rows;
}

std::optional<Row> rowOf(ui::MainWindow& window, std::uint32_t id) {
  for (const Row& row : rowsOf(window)) {
    if (row.id == id) return row;
  }
  return std::nullopt;
}

bool listsExe(ui::MainWindow& window, const std::string& exe) {
  const auto rows = rowsOf(window);
  return std::any_of(rows.begin(), rows.end(),
                     [&](const Row& row) { return lower(row.exe) == lower(exe); });
}

// Selects the row of process `id` as a click would; false while the list does not show it.
bool selectProcess(ui::MainWindow& window, std::uint32_t id) {
  const auto rows = rowsOf(window);
  const auto found =
      std::find_if(rows.begin(), rows.end(), [&](const Row& row) { return row.id == id; });
  ui::ProcessListView* view = window.processList();
  const int row = static_cast<int>(found - rows.begin());
  if (found == rows.end() || row >= view->model()->rowCount()) return false;
  view->selectionModel()->setCurrentIndex(
      view->model()->index(row, 0),
      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  return view->selectedRecord() != nullptr;
}

// The view's row of process `id`, scrolled into view; -1 while the list does not show it.
int viewRowOf(ui::MainWindow& window, std::uint32_t id) {
  const auto rows = rowsOf(window);
  const auto found =
      std::find_if(rows.begin(), rows.end(), [&](const Row& row) { return row.id == id; });
  ui::ProcessListView* view = window.processList();
  const int row = static_cast<int>(found - rows.begin());
  if (found == rows.end() || row >= view->model()->rowCount()) return -1;
  view->scrollTo(view->model()->index(row, 0));
  return row;
}

// Whether the Name cell of process `id` shows a picture where the row's icon goes: the pixels
// there are not all of one colour.
bool drawsIcon(ui::MainWindow& window, std::uint32_t id) {
  const int row = viewRowOf(window, id);
  if (row < 0) return false;
  ui::ProcessListView* view = window.processList();
  const QRect cell = view->visualRect(view->model()->index(row, 0));
  const QImage image = view->viewport()->grab().toImage();
  const QRect icon(cell.left() + ui::ProcessListDelegate::kIconGap,
                   cell.top() + (cell.height() - ui::ProcessListDelegate::kIconSize) / 2,
                   ui::ProcessListDelegate::kIconSize, ui::ProcessListDelegate::kIconSize);
  const qreal ratio = image.devicePixelRatio();
  const QRgb first =
      image.pixel(static_cast<int>(icon.left() * ratio), static_cast<int>(icon.top() * ratio));
  for (int y = icon.top(); y <= icon.bottom(); ++y) {
    for (int x = icon.left(); x <= icon.right(); ++x) {
      const QPoint at(static_cast<int>(x * ratio), static_cast<int>(y * ratio));
      if (image.rect().contains(at) && image.pixel(at) != first) return true;
    }
  }
  return false;
}

// Answers the next message box that opens with `button`, as a user would click it, and keeps
// its text.
class BoxAnswer : public QObject {
 public:
  explicit BoxAnswer(QMessageBox::StandardButton button) : button_(button) {
    connect(&timer_, &QTimer::timeout, this, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || box->button(button_) == nullptr) return;
      texts_ << box->text();
      box->button(button_)->click();
    });
    timer_.start(50);
  }
  const QStringList& texts() const { return texts_; }

 private:
  QMessageBox::StandardButton button_;
  QTimer timer_;
  QStringList texts_;
};

}  // namespace

class WindowE2eTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    if (kRealBackend && !underWine()) {
      QSKIP("changes the current user's stored settings: runs only in a Wine prefix of its own");
    }
    backend_ = platform::makeBackend();
    platform::Backend services = backend_->services();
    // The settings of an earlier run of this prefix are not this run's.
    if (auto tool = services.registry.openKey(platform::Hive::CurrentUser, base::kToolKey, false)) {
      tool->deleteValue("Alwaysontop");
      tool->deleteSubKey("Column");
    }
    base::installEnvironment(
        base::buildEnvironment(services.folders, services.fileSystem, services.registry));
    // As the program does once its application exists.
    ui::applySystemFont(services.desktop);
  }

  void cleanupTestCase() {
    if (child_.state() != QProcess::NotRunning) {
      child_.kill();
      child_.waitForFinished(10000);
    }
    if (childProcess_ != nullptr) CloseHandle(childProcess_);
    if (backend_) base::releaseEnvironment();
  }

  void listsStoresEndsTheChildAndCloses() {
    platform::Backend services = backend_->services();
    std::uint32_t childId = 0;
    std::vector<std::string> ownProcesses;
    if (kRealBackend) {
      childId = startChild();
      QVERIFY(childId != 0);
      // Wine's own system processes, which every prefix runs.
      ownProcesses = {"services.exe", "winedevice.exe"};
    } else {
      // The scripted machine's: the fake factory's editor stands in for the child.
      childId = 1234;
      ownProcesses = {"systemd", "sshd"};
    }

    ui::MainWindow window(services);
    QVERIFY2(window.creationError().isEmpty(), qPrintable(window.creationError()));
    QStringList messages;
    window.setMessageHandler([&](const QString& text) { messages << text; });
    // The pictures are the Windows build's own rendering of them.
    QVERIFY(!window.windowIcon().isNull());
    QVERIFY(!window.command(Command::EndProcess).icon().pixmap(16).isNull());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, 20000));

    for (const std::string& exe : ownProcesses) {
      QTRY_VERIFY2_WITH_TIMEOUT(listsExe(window, exe), exe.c_str(), 20000);
    }
    if (kRealBackend) {
      // The child's row carries the version resource of its executable.
      QTRY_VERIFY_WITH_TIMEOUT(rowOf(window, childId) && !rowOf(window, childId)->company.empty(),
                               20000);
      const Row row = *rowOf(window, childId);
      QCOMPARE(QString::fromStdString(row.exe), childFile_);
      QCOMPARE(row.company, std::string("Pellucid Test Fixtures Ltd"));
      QCOMPARE(row.description, std::string("Window test child"));
    } else {
      QTRY_VERIFY_WITH_TIMEOUT(rowOf(window, childId).has_value(), 20000);
    }

    if (kRealBackend) {
      // The window writes in the system's message font, or a sans-serif face where the prefix
      // lacks it; never the toolkit's serif stand-in.
      const auto system = services.desktop.messageFont();
      QVERIFY(system);
      QCOMPARE(window.font().pointSizeF(), system->pointSize);
      const QString family = window.font().families().value(0);
      // The family asked for is the one drawn, not an alias of a face the prefix lacks (Wine's
      // message font is "MS Shell Dlg", which stands for a missing Tahoma).
      QCOMPARE(QFontInfo(window.font()).family(), family);
      QVERIFY2(!family.contains("Serif", Qt::CaseInsensitive) &&
                   !family.contains("Math", Qt::CaseInsensitive) && !family.startsWith("Times"),
               qPrintable(family));

      // Windows' keys: Alt+F4 exits (Ctrl+Q means nothing there), and the help page says so.
      QCOMPARE(window.command(Command::Exit).shortcuts(),
               QList<QKeySequence>{QKeySequence(Qt::ALT | Qt::Key_F4)});
      QFile help(QCoreApplication::applicationDirPath() + "/help/commands.html");
      QVERIFY(help.open(QIODevice::ReadOnly));
      const QString page = QString::fromUtf8(help.readAll());
      QVERIFY(page.contains("<kbd>Alt</kbd>+<kbd>F4</kbd></td><td>Exit"));
      QVERIFY(!page.contains("<kbd>Ctrl</kbd>+<kbd>Q</kbd>"));

      // The busy child's processor time is its own: it grows from pass to pass and is not the
      // tool's (Wine answers GetProcessTimes on another process with the caller's times).
      QTRY_VERIFY_WITH_TIMEOUT(rowOf(window, childId)->cpuTimeKnown, 20000);
      const double first = rowOf(window, childId)->cpuTime;
      QTRY_VERIFY_WITH_TIMEOUT(rowOf(window, childId)->cpuTime > first + 2'000'000, 20000);
      const auto own = rowOf(window, static_cast<std::uint32_t>(GetCurrentProcessId()));
      QVERIFY(own && own->cpuTimeKnown);
      QVERIFY2(own->cpuTime != rowOf(window, childId)->cpuTime,
               qPrintable(QString::number(own->cpuTime)));

      // Its row draws the icon the system gives its executable (Wine's first image is index 0).
      QTRY_VERIFY_WITH_TIMEOUT(rowOf(window, childId)->iconIndex >= 0, 20000);
      QTRY_VERIFY_WITH_TIMEOUT(drawsIcon(window, childId), 20000);

      // A class set through the menu is what the row and the menu's tick say after the next
      // passes, which read it back from the system.
      QTRY_VERIFY_WITH_TIMEOUT(selectProcess(window, childId), 20000);
      QCOMPARE(rowOf(window, childId)->priorityBase, 8);
      {
        // The change's question, answered as the user would.
        BoxAnswer yes(QMessageBox::Yes);
        window.command(Command::PriorityBelowNormal).trigger();
      }
      QCOMPARE(GetPriorityClass(childHandle()), static_cast<DWORD>(BELOW_NORMAL_PRIORITY_CLASS));
      QTRY_COMPARE_WITH_TIMEOUT(rowOf(window, childId)->priorityBase, 6, 20000);
      QSignalSpy passes(&window, &ui::MainWindow::passEnded);
      QVERIFY(passes.wait(20000));
      QVERIFY(window.command(Command::PriorityBelowNormal).isChecked());
      QVERIFY(!window.command(Command::PriorityNormal).isChecked());

      // The failures of the shell are worded in Windows' terms, never in the Linux desktop's
      // (its opener, the root user's browser). Triggered here they would open Wine's own
      // dialogs or the host's browser.
      for (const char* id : {ui::kNoBrowserTextId, ui::kNoPropertiesTextId}) {
        const QString text = ui::uiText(id, "C:\\help\\index.html");
        QVERIFY2(text.contains("Windows could not") && !text.contains("root user") &&
                     !text.contains("desktop"),
                 qPrintable(text));
      }
    }

    window.columnCommand(sampling::kColumnThreads).trigger();
    window.command(Command::AlwaysOnTop).trigger();
    QVERIFY(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    // The list shows new rows a moment after the pass that found them.
    QTRY_VERIFY_WITH_TIMEOUT(selectProcess(window, childId), 20000);
    {
      BoxAnswer yes(QMessageBox::Yes);
      window.command(Command::EndProcess).trigger();
      QCOMPARE(yes.texts().size(), 1);
      QVERIFY2(yes.texts()[0].contains(QString(" with the process id %1").arg(childId)),
               qPrintable(yes.texts()[0]));
    }
    if (kRealBackend) QVERIFY(child_.waitForFinished(20000));
    QTRY_VERIFY_WITH_TIMEOUT(!rowOf(window, childId).has_value(), 20000);
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));

    window.command(Command::Exit).trigger();
    QVERIFY(!window.isVisible());

    auto tool = services.registry.openKey(platform::Hive::CurrentUser, base::kToolKey, false);
    QVERIFY(tool);
    QCOMPARE(tool->readNumber("Alwaysontop"), std::optional<std::int32_t>(1));
    auto columns = services.registry.openKey(platform::Hive::CurrentUser,
                                             std::string(base::kToolKey) + "\\Column", false);
    QVERIFY(columns);
    QCOMPARE(columns->readString(""), std::optional<std::string>("0,1,4,5,6,7,"));
    if (kRealBackend) {
      // And in Wine's registry as its own tool reads it.
      QCOMPARE(registryQuery("HKCU\\Software\\Morvane\\Quorvia\\TasksManager", "Alwaysontop"),
               QString("REG_DWORD 0x1"));
      QCOMPARE(registryQuery("HKCU\\Software\\Morvane\\Quorvia\\TasksManager\\Column", ""),
               QString("REG_SZ 0,1,4,5,6,7,"));
    }
  }

 private:
  // Starts a copy of the fixture under a name of this run's own; its process id, 0 on failure.
  std::uint32_t startChild() {
    if (!dir_.isValid()) return 0;
    childFile_ = QString("tmchild-%1.exe").arg(QCoreApplication::applicationPid());
    const QString path = dir_.filePath(childFile_);
    if (!QFile::copy(QStringLiteral(TM_E2E_CHILD), path)) return 0;
    child_.start(path, {"busy"});
    if (!child_.waitForStarted(20000)) return 0;
    return static_cast<std::uint32_t>(child_.processId());
  }

  // A handle of the child's process of the test's own, to read back what the tool set.
  HANDLE childHandle() {
    if (childProcess_ == nullptr) {
      childProcess_ = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                  static_cast<DWORD>(child_.processId()));
    }
    return childProcess_;
  }

  // `reg query KEY /v NAME` (/ve for the unnamed value): "TYPE DATA" of the value's line.
  static QString registryQuery(const QString& key, const QString& name) {
    QProcess reg;
    QStringList arguments{"query", key};
    arguments << (name.isEmpty() ? QStringList{"/ve"} : QStringList{"/v", name});
    reg.start("reg.exe", arguments);
    if (!reg.waitForFinished(20000)) return "<reg.exe did not finish>";
    for (const QString& line : QString::fromLocal8Bit(reg.readAllStandardOutput()).split('\n')) {
      const QStringList words = line.simplified().split(' ');
      const int type = static_cast<int>(words.indexOf(QRegularExpression("REG_[A-Z_]+")));
      if (type >= 0 && type + 1 < words.size()) return words[type] + ' ' + words[type + 1];
    }
    return "<no value>";
  }

  std::unique_ptr<platform::PlatformBackend> backend_;
  QTemporaryDir dir_;
  QProcess child_;
  QString childFile_;
  HANDLE childProcess_ = nullptr;
};

QTEST_MAIN(WindowE2eTest)
#include "window_e2e_test.moc"
