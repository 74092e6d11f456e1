// SPDX-License-Identifier: MIT
#include <QAction>
#include <QDBusConnection>
#include <QItemSelectionModel>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <iterator>
#include <mutex>

#include "app/global_vars.h"
#include "app/text_catalogue.h"
#include "knowledge/blocked_names.h"
#include "platform/fake/fake_file_info_source.h"
#include "platform/fake/fake_process_source.h"
#include "platform/fake/fake_registry.h"
#include "platform/fake/fake_system_facts.h"
#include "platform/fake/fake_window_source.h"
#include "platform/linux/linux_process_source.h"
#include "sampling/sampling_fixture.h"
#include "support/test_support.h"
#include "ui/info_panel.h"
#include "ui/main_window.h"
#include "ui/process_commands.h"
#include "ui/process_list_view.h"
#include "ui/shipped_files.h"

namespace {

using platform::PriorityClass;
using platform::fake::FakeAction;
using platform::fake::FakeProcess;

constexpr std::uint64_t kStarted = testsupport::kNow - 600 * testsupport::kSecond;
const char* const kPriorityCommands[] = {"actrealtime", "acthigh",        "actabovenormal",
                                         "actnormal",   "actbelownormal", "actlow"};

QString uiText(const char* id) { return QString::fromStdString(app::lookupText(id)); }

FakeProcess Process(std::uint32_t id, const std::string& exe) {
  FakeProcess p;
  p.processId = id;
  p.exeFile = exe;
  p.executablePath = "/usr/bin/" + exe;
  p.creationTime = kStarted + id;
  return p;
}

// A row as a pass would have left it for `p`, added by hand to a window that runs no passes.
void addRow(ui::MainWindow& window, const FakeProcess& p, const std::string& name = {}) {
  sampling::ProcessRecord& row = window.rows().append();
  row.ProcessID = p.processId;
  row.CreationTime = p.creationTime;
  row.ExeName = p.exeFile;
  row.ExePath = p.executablePath;
  row.Name = name.empty() ? p.exeFile : name;
  row.PriorityBase = p.priorityBase;
}

int rowOf(ui::MainWindow& window, std::uint32_t processId) {
  std::lock_guard lock(window.rows().rowLock());
  for (std::size_t i = 0; i < window.rows().size(); ++i) {
    if (window.rows().at(i).ProcessID == processId) return static_cast<int>(i);
  }
  return -1;
}

bool selectRow(ui::MainWindow& window, int row) {
  ui::ProcessListView* view = window.processList();
  if (row < 0) return false;
  view->selectionModel()->setCurrentIndex(
      view->model()->index(row, 0),
      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  return view->selectedRecord() != nullptr;
}

bool selectProcess(ui::MainWindow& window, std::uint32_t processId) {
  return selectRow(window, rowOf(window, processId));
}

QString priorityTextOf(ui::MainWindow& window, std::uint32_t processId) {
  const int row = rowOf(window, processId);
  if (row < 0) return "<no row>";
  std::lock_guard lock(window.rows().rowLock());
  return QString::fromStdString(window.rows().at(static_cast<std::size_t>(row)).PriorityText);
}

QStringList checkedPriorities(ui::MainWindow& window) {
  QStringList checked;
  for (const char* name : kPriorityCommands) {
    if (window.command(name)->isChecked()) checked << name;
  }
  return checked;
}

// The desktop's file manager as the properties command reaches it on the session bus.
class FakeFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
 public:
  QList<QStringList> shown;

 public slots:
  void ShowItemProperties(const QStringList& uris, const QString& /*startupId*/) { shown << uris; }
};

}  // namespace

class ProcessCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { desktop_.install(); }

  void cleanupTestCase() { app::releaseEnvironment(); }

  // ---- Over the fake backend: windows that run no passes, rows added by hand. ----

  void commandsAreEnabledAndDoNothingWithoutASelectedRow() {
    platform::fake::FakeProcessSource processes;
    const FakeProcess tool = Process(30, "tool");
    processes.add(tool);
    ui::Backend backend = desktop_.backendWith(processes);
    knowledge::SharedNameLists lists;
    ui::MainWindow window(backend, lists);
    [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
    QStringList questions;
    int opened = 0;
    window.setQuestionHandler([&](const QString& q) {
      questions << q;
      return true;
    });
    commands.setUrlOpener([&](const QUrl&) { return ++opened > 0; });
    commands.setPropertiesOpener([&](const QString&) { ++opened; });
    addRow(window, tool);

    QStringList names{"actstop", "actblock", "actblocklist", "actproperties", "actgoogle"};
    for (const char* name : kPriorityCommands) names << name;
    for (const QString& name : names) QVERIFY2(window.command(name)->isEnabled(), qPrintable(name));
    names.removeOne("actblocklist");  // needs no row
    for (const QString& name : names) window.command(name)->trigger();
    QVERIFY(questions.isEmpty());
    QCOMPARE(opened, 0);
    QVERIFY(lists.BlockedNames.empty());
    QVERIFY(processes.actions().empty());
    QVERIFY(checkedPriorities(window).isEmpty());
    QCOMPARE(commands.enforcementTimer()->interval(), 1000);
    QVERIFY(commands.enforcementTimer()->isActive());
  }

  void priorityChecksFollowTheSelectedRow() {
    platform::fake::FakeProcessSource processes;
    ui::Backend backend = desktop_.backendWith(processes);
    knowledge::SharedNameLists lists;
    ui::MainWindow window(backend, lists);
    [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
    const std::pair<std::int32_t, const char*> cases[] = {
        {24, "actrealtime"}, {13, "acthigh"},  {10, "actabovenormal"}, {8, "actnormal"},
        {7, "actnormal"},    {0, "actnormal"}, {6, "actbelownormal"},  {4, "actlow"},
    };
    for (const auto& [base, expected] : cases) {
      FakeProcess p = Process(static_cast<std::uint32_t>(100 + base), "p");
      p.priorityBase = base;
      addRow(window, p);
    }
    for (int row = 0; row < static_cast<int>(std::size(cases)); ++row) {
      QVERIFY(selectRow(window, row));
      QCOMPARE(checkedPriorities(window), QStringList{cases[row].second});
    }
    // A pass that changed the selected row's base moves the mark when it ends.
    {
      std::lock_guard lock(window.rows().rowLock());
      window.rows().at(std::size(cases) - 1).PriorityBase = 13;
    }
    emit window.passEnded();
    QCOMPARE(checkedPriorities(window), QStringList{"acthigh"});
    // With no row selected the marks stay as they are.
    window.processList()->selectionModel()->clearSelection();
    QVERIFY(!window.processList()->selectedRecord());
    emit window.passEnded();
    QCOMPARE(checkedPriorities(window), QStringList{"acthigh"});
  }

  void endProcessAsksWithTheNamesAndSparesCriticalNames() {
    struct Case {
      const char* exe;
      bool answer;
      bool ended;
    } cases[] = {{"gedit", false, false}, {"gedit", true, true}, {"svchost.exe", true, false}};
    for (const Case& c : cases) {
      platform::fake::FakeProcessSource processes;
      const FakeProcess p = Process(50, c.exe);
      processes.add(p);
      ui::Backend backend = desktop_.backendWith(processes);
      knowledge::SharedNameLists lists;
      ui::MainWindow window(backend, lists);
      [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
      QStringList questions;
      window.setQuestionHandler([&](const QString& q) {
        questions << q;
        return c.answer;
      });
      addRow(window, p, "Text Editor");
      QVERIFY(selectRow(window, 0));
      window.command("actstop")->trigger();
      QCOMPARE(questions.size(), 1);
      QVERIFY2(questions[0].startsWith("Do you really want to end the process Text Editor (" +
                                       QString(c.exe) + ")?"),
               qPrintable(questions[0]));
      QCOMPARE(processes.find(50).has_value(), !c.ended);
    }
  }

  void priorityCommandSetsTheClassOrPutsTheMarkBack() {
    struct Case {
      const char* what;
      bool answer;
      bool accessible;
      bool done;
    } cases[] = {{"answered No", false, true, false},
                 {"refused by the system", true, false, false},
                 {"carried out", true, true, true}};
    for (const Case& c : cases) {
      platform::fake::FakeProcessSource processes;
      FakeProcess p = Process(60, "worker");
      p.accessible = c.accessible;  // false: listed, but this user may not change it
      processes.add(p);
      ui::Backend backend = desktop_.backendWith(processes);
      knowledge::SharedNameLists lists;
      ui::MainWindow window(backend, lists);
      [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
      QStringList questions;
      window.setQuestionHandler([&](const QString& q) {
        questions << q;
        return c.answer;
      });
      addRow(window, p);
      QVERIFY(selectRow(window, 0));
      QCOMPARE(checkedPriorities(window), QStringList{"actnormal"});
      window.command("acthigh")->trigger();
      QCOMPARE(questions, QStringList{uiText("24030")});
      QCOMPARE(processes.find(60)->priorityBase, c.done ? 13 : 8);
      QCOMPARE(checkedPriorities(window),
               c.done ? QStringList({"acthigh", "actnormal"}) : QStringList{"actnormal"});
      if (c.done) {
        QCOMPARE(processes.actions(),
                 (std::vector<FakeAction>{
                     {FakeAction::Kind::SetPriority, 60, p.creationTime, PriorityClass::High}}));
      }
    }
  }

  // The row was read, then its process ended and the id came back for another process: none of
  // the commands, nor the block enforcement, may reach the newcomer.
  void aReusedIdIsNeverEndedOrChanged() {
    platform::fake::FakeProcessSource processes;
    const FakeProcess listed = Process(7, "tool");
    processes.add(listed);
    ui::Backend backend = desktop_.backendWith(processes);
    knowledge::SharedNameLists lists;
    ui::MainWindow window(backend, lists);
    [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
    QStringList questions;
    window.setQuestionHandler([&](const QString& q) {
      questions << q;
      return true;
    });
    addRow(window, listed);
    QVERIFY(selectRow(window, 0));
    FakeProcess newcomer = listed;
    newcomer.creationTime += 3 * testsupport::kSecond;
    processes.reuseId(7, newcomer);
    int enforcementCalls = 0;
    processes.setHook([&](platform::fake::FakeCall call, std::uint32_t id) {
      if (call == platform::fake::FakeCall::Terminate && id == 7) ++enforcementCalls;
    });

    window.command("actstop")->trigger();
    window.command("acthigh")->trigger();
    QVERIFY(!window.command("acthigh")->isChecked());
    window.command("actblock")->trigger();
    QCOMPARE(questions.size(), 3);
    QVERIFY2(questions[2].startsWith("Do you really want to block tool (tool)?"),
             qPrintable(questions[2]));
    QCOMPARE(lists.BlockedNames, std::vector<std::string>{"tool"});
    enforcementCalls = 0;
    QTRY_VERIFY_WITH_TIMEOUT(enforcementCalls >= 2, 10000);  // two ticks tried and were refused
    QVERIFY(processes.actions().empty());
    QCOMPARE(processes.find(7)->creationTime, newcomer.creationTime);
    QCOMPARE(processes.find(7)->priorityBase, 8);
  }

  void criticalNamesAreBlockedAndStoredButNeverEnded() {
    platform::fake::FakeProcessSource processes;
    const FakeProcess critical = Process(4, "svchost.exe");
    const FakeProcess blocked = Process(5, "SVCHOST.EXE.bak");
    processes.add(critical);
    processes.add(blocked);
    platform::fake::FakeRegistry registry;
    ui::Backend backend{processes, registry, system_, files_, load_, windows_};
    knowledge::SharedNameLists lists;
    {
      ui::MainWindow window(backend, lists);
      [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
      window.setQuestionHandler([](const QString&) { return true; });
      addRow(window, critical);
      addRow(window, blocked);
      for (int row : {0, 1}) {
        QVERIFY(selectRow(window, row));
        window.command("actblock")->trigger();
      }
      // The second name ends at a tick, so the first has been passed over by then.
      QTRY_VERIFY_WITH_TIMEOUT(!processes.find(5), 10000);
      QVERIFY(processes.find(4));
      window.close();
    }
    auto key = registry.openKey(platform::Hive::CurrentUser, knowledge::kBlockedKey, false);
    QVERIFY(key);
    QCOMPARE(key->valueNames(), (std::vector<std::string>{"svchost.exe", "SVCHOST.EXE.bak"}));
  }

  void processLibraryPageKeepsTheNameInOneSegment_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("page");
    const QString lib = "https://lib.example.org";
    QTest::newRow("extension and case kept")
        << lib << "Explorer.EXE" << lib + "/processlibrary/process/Explorer.EXE.html";
    QTest::newRow("blanks") << lib + "/"
                            << "System Idle Process"
                            << lib + "/processlibrary/process/System%20Idle%20Process.html";
    QTest::newRow("delimiters of an address")
        << lib << "a#b?c%d/e.exe" << lib + "/processlibrary/process/a%23b%3Fc%25d%2Fe.exe.html";
    QTest::newRow("port and path of the base")
        << "http://lib.example.org:8080/mirror/?q=1#top"
        << "x"
        << "http://lib.example.org:8080/mirror/processlibrary/process/x.html";
    QTest::newRow("not a web address") << "file:///etc"
                                       << "x"
                                       << "";
    QTest::newRow("no host") << "https://"
                             << "x"
                             << "";
    QTest::newRow("no name") << lib << ""
                             << "";
  }

  void processLibraryPageKeepsTheNameInOneSegment() {
    QFETCH(QString, base);
    QFETCH(QString, name);
    QFETCH(QString, page);
    const QUrl url = ui::processLibraryPage(base, name);
    QCOMPARE(url.toString(QUrl::FullyEncoded), page);
    if (!page.isEmpty()) {
      QVERIFY(!url.hasQuery() && !url.hasFragment());
      const QString segment = url.path(QUrl::FullyEncoded).section('/', -1);
      QCOMPARE(QUrl::fromPercentEncoding(segment.toLatin1()), name + ".html");
    }
  }

  void webLookupAndPropertiesUseTheSelectedRow() {
    platform::fake::FakeProcessSource processes;
    FakeProcess p = Process(70, "Explorer.EXE");
    p.executablePath = "/opt/Some Folder/Explorer.EXE";
    processes.add(p);
    platform::fake::FakeRegistry registry;
    ui::Backend backend{processes, registry, system_, files_, load_, windows_};
    knowledge::SharedNameLists lists;
    ui::MainWindow window(backend, lists);
    [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
    QList<QUrl> pages;
    QStringList properties;
    commands.setUrlOpener([&](const QUrl& url) {
      pages << url;
      return true;
    });
    commands.setPropertiesOpener([&](const QString& path) { properties << path; });
    addRow(window, p);
    QVERIFY(selectRow(window, 0));

    window.command("actproperties")->trigger();
    QCOMPARE(properties, QStringList{"/opt/Some Folder/Explorer.EXE"});

    window.command("actgoogle")->trigger();  // the build's default address
    QCOMPARE(pages.size(), 1);
    QVERIFY(pages[0].scheme().startsWith("http") && !pages[0].host().isEmpty());
    QCOMPARE(pages[0].path(), QString("/processlibrary/process/Explorer.EXE.html"));

    auto key = registry.openKey(platform::Hive::CurrentUser, app::kToolKey, true);
    key->writeString(ui::kProcessLibraryValue, "https://lib.example.org");
    emit window.infoPanel()->webLookupRequested();  // the info panel's link runs the same lookup
    key->writeString(ui::kProcessLibraryValue, "javascript:alert(1)");
    window.command("actgoogle")->trigger();
    QCOMPARE(pages.size(), 3);
    QCOMPARE(pages[1], QUrl("https://lib.example.org/processlibrary/process/Explorer.EXE.html"));
    QCOMPARE(pages[2], pages[0]);  // an unusable setting leaves the default
  }

  // No browser (as root a browser refuses to start), no file manager on the bus, or a process
  // without a program file: each is told through the window's message hook.
  void aLookupOrPropertiesThatCannotBeShownIsTold() {
    const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
    if (daemon.isEmpty()) QSKIP("no dbus-daemon to run a private session bus");
    testsupport::TempDir dir;
    QProcess bus;
    bus.start(daemon, {"--session", "--nofork", "--nopidfile", "--print-address=1",
                       "--address=unix:path=" + QString::fromStdString(dir.file("bus"))});
    QVERIFY(bus.waitForStarted());
    QVERIFY(bus.waitForReadyRead(10000));
    const QString address = QString::fromLatin1(bus.readLine().trimmed());
    const auto endBus = qScopeGuard([&bus] {
      QDBusConnection::disconnectFromBus("no-fm");
      bus.kill();  // the test's own child
      bus.waitForFinished();
    });

    platform::fake::FakeProcessSource processes;
    const FakeProcess tool = Process(40, "tool");
    FakeProcess system = Process(41, "System");
    system.executablePath = "System";
    processes.add(tool);
    processes.add(system);
    ui::Backend backend = desktop_.backendWith(processes);
    knowledge::SharedNameLists lists;
    ui::MainWindow window(backend, lists);
    ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
    QStringList messages;
    window.setMessageHandler([&](const QString& m) { messages << m; });
    commands.setUrlOpener([](const QUrl&) { return false; });
    // A bus of the test's own on which no file manager runs.
    commands.setPropertiesBus(QDBusConnection::connectToBus(address, "no-fm"));
    addRow(window, tool);
    addRow(window, system);

    QVERIFY(selectRow(window, 0));
    window.command("actgoogle")->trigger();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].startsWith("No browser could be started: the desktop could not open "
                                    "https://"),
             qPrintable(messages[0]));
    QVERIFY2(messages[0].contains("/processlibrary/process/tool.html"), qPrintable(messages[0]));

    window.command("actproperties")->trigger();
    // The answer comes later; the window goes on meanwhile.
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 2, 15000);
    QVERIFY2(messages[1].startsWith("No file manager answered: the properties of /usr/bin/tool "
                                    "cannot be shown."),
             qPrintable(messages[1]));

    QVERIFY(selectRow(window, 1));
    window.command("actproperties")->trigger();
    QCOMPARE(messages.size(), 3);
    QCOMPARE(messages[2], QString("System has no program file whose properties could be shown."));
  }

  // The properties call on a private bus of the test's own, with a file manager of the test's
  // own on it; the test never reaches the desktop's session bus.
  void propertiesAskTheFileManagerOverTheSessionBus() {
    const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
    if (daemon.isEmpty()) QSKIP("no dbus-daemon to run a private session bus");
    testsupport::TempDir dir;
    QProcess bus;
    bus.start(daemon, {"--session", "--nofork", "--nopidfile", "--print-address=1",
                       "--address=unix:path=" + QString::fromStdString(dir.file("bus"))});
    QVERIFY(bus.waitForStarted());
    QVERIFY(bus.waitForReadyRead(10000));
    const QString address = QString::fromLatin1(bus.readLine().trimmed());
    FakeFileManager manager;
    {
      QDBusConnection service = QDBusConnection::connectToBus(address, "fm");
      QDBusConnection client = QDBusConnection::connectToBus(address, "client");
      QVERIFY(service.isConnected() && client.isConnected());
      QVERIFY(service.registerObject("/org/freedesktop/FileManager1", &manager,
                                     QDBusConnection::ExportAllSlots));
      QVERIFY(service.registerService("org.freedesktop.FileManager1"));
      for (const char* path : {"System", "/opt/My Tools/tool#1"}) {
        ui::ProcessCommands::ShowItemProperties(path, client);
      }
      // Calls arrive in order, so a call for the bare name would have come first.
      QTRY_COMPARE_WITH_TIMEOUT(
          manager.shown, (QList<QStringList>{QStringList{"file:///opt/My%20Tools/tool%231"}}),
          10000);
    }
    QDBusConnection::disconnectFromBus("client");
    QDBusConnection::disconnectFromBus("fm");
    bus.kill();  // the test's own child
    bus.waitForFinished();
  }

  // ---- Over the real backend, on children that the test started under unique names. ----

  void blockingANameEndsItsProcessesNowAndLater() {
    testsupport::TempDir dir;
    testsupport::TempDir laterDir;
    const std::string name = testsupport::uniqueName("tmblock");
    testsupport::ChildProcess first(dir, "/bin/sleep", name, {"1000"});
    QVERIFY(first.waitUntilRunning());
    platform::linuxos::LinuxProcessSource real;
    platform::fake::FakeRegistry registry;
    ui::Backend backend{real, registry, system_, files_, load_, windows_};
    knowledge::SharedNameLists lists;
    ui::MainWindow window(backend, lists);
    [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
    window.setQuestionHandler([](const QString&) { return true; });
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(selectProcess(window, static_cast<std::uint32_t>(first.pid())), 20000);
    window.command("actblock")->trigger();
    QCOMPARE(lists.BlockedNames, std::vector<std::string>{name});
    QTRY_VERIFY_WITH_TIMEOUT(first.reap(), 10000);

    // Same name, started after the block: ended once a pass has listed it.
    testsupport::ChildProcess later(laterDir, "/bin/sleep", name, {"1000"});
    QVERIFY(later.waitUntilRunning());
    QTRY_VERIFY_WITH_TIMEOUT(later.reap(), 20000);
    window.close();
    auto key = registry.openKey(platform::Hive::CurrentUser, knowledge::kBlockedKey, false);
    QVERIFY(key);
    QCOMPARE(key->valueNames(), std::vector<std::string>{name});
  }

  void priorityAndEndProcessOnARealChild() {
    testsupport::TempDir dir;
    testsupport::ChildProcess child(dir, "/bin/sleep", testsupport::uniqueName("tmstop"), {"1000"});
    QVERIFY(child.waitUntilRunning());
    const auto id = static_cast<std::uint32_t>(child.pid());
    platform::linuxos::LinuxProcessSource real;
    platform::fake::FakeRegistry registry;
    ui::Backend backend{real, registry, system_, files_, load_, windows_};
    knowledge::SharedNameLists lists;
    ui::MainWindow window(backend, lists);
    [[maybe_unused]] ui::ProcessCommands& commands = *window.findChild<ui::ProcessCommands*>();
    bool answer = true;
    window.setQuestionHandler([&](const QString&) { return answer; });
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(selectProcess(window, id), 20000);

    for (const auto& [command, caption] :
         {std::pair{"actbelownormal", "24028"}, std::pair{"actlow", "24029"}}) {
      window.command(command)->trigger();
      QTRY_COMPARE_WITH_TIMEOUT(priorityTextOf(window, id), uiText(caption), 10000);
      QTRY_COMPARE(checkedPriorities(window), QStringList{command});
    }

    answer = false;
    QSignalSpy passes(&window, &ui::MainWindow::passEnded);
    window.command("actstop")->trigger();
    QVERIFY(passes.wait(10000));
    QVERIFY(!child.reap());
    QVERIFY(rowOf(window, id) >= 0);

    answer = true;
    window.command("actstop")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(child.reap(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(rowOf(window, id), -1, 10000);
    window.close();
  }

 private:
  testsupport::FakeDesktop desktop_;
  platform::fake::FakeSystemFacts& system_ = desktop_.system;
  platform::fake::FakeRegistry& registry_ = desktop_.registry;
  platform::fake::FakeFileInfoSource& files_ = desktop_.files;
  platform::fake::FakeWindowSource& windows_ = desktop_.windows;
  testsupport::ScriptedLoad& load_ = desktop_.load;
};

QTEST_MAIN(ProcessCommandsTest)
#include "process_commands_test.moc"
