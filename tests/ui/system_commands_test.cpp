// SPDX-License-Identifier: MIT
#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>

#include "app/global_vars.h"
#include "app/text_catalogue.h"
#include "knowledge/name_lists.h"
#include "platform/fake/fake_file_info_source.h"
#include "platform/fake/fake_process_source.h"
#include "platform/fake/fake_registry.h"
#include "platform/fake/fake_system_facts.h"
#include "platform/fake/fake_window_source.h"
#include "sampling/sampling_fixture.h"
#include "support/test_support.h"
#include "ui/main_window.h"
#include "ui/shipped_files.h"
#include "ui/system_commands.h"

namespace {

using platform::Hive;

QString uiText(const char* id) { return QString::fromStdString(app::lookupText(id)); }

// The tool as if it ran from the build folder, so that its about library is the one just built.
const std::string kBuiltTool = TM_BIN_DIR "/tasksmanager";
// A tool folder without the about library.
const std::string kBareTool = "/opt/tm/tasksmanager";

/// Installs the program-wide record for a tool at `executable`, on Linux unless told otherwise.
void installVarsFor(const std::string& executable,
                    platform::OsPlatform family = platform::OsPlatform::Linux) {
  if (app::hasEnvironment()) app::releaseEnvironment();
  platform::fake::FakeSystemFacts system;
  platform::fake::FakeRegistry registry;
  system.setExecutablePath(executable);
  if (family != platform::OsPlatform::Linux) system.setOsVersion({6, 1, family, "6.1"});
  const std::string folder = executable.substr(0, executable.rfind('/') + 1);
  system.addFile(folder + "languages/english.lng",
                 testsupport::shippedFile(TM_SOURCE_DIR "/languages/english.lng"));
  app::installEnvironment(app::buildEnvironment(system, registry));
}

/// A main window over fakes of its own, with the tool's executable at `executable`.
struct Frame {
  /// Runs on the settings before the window is created.
  using Setup = std::function<void(platform::fake::FakeRegistry&)>;

  explicit Frame(const std::string& executable = kBuiltTool, const Setup& setup = {}) {
    system.setExecutablePath(executable);
    system.addFile(app::currentEnvironment().ToolDir + "data/process.dat",
                   testsupport::shippedFile(TM_BIN_DIR "/data/process.dat"));
    load.setMachine(0, 0);
    if (setup) setup(registry);
    window = std::make_unique<ui::MainWindow>(backend, lists);
    // Once the window builds its system commands itself, they are its child; until then the test
    // adds them, and loads the stored replacement as the window's creation would.
    commands = window->findChild<ui::SystemCommands*>();
    if (commands == nullptr) {
      commands = new ui::SystemCommands(*window);
      commands->loadReplaceState();
    }
    commands->setErrorHandler([this](const QString& message) { errors << message; });
  }

  void trigger(const char* command) { window->command(command)->trigger(); }
  bool checked(const char* command) const { return window->command(command)->isChecked(); }

  platform::fake::FakeSystemFacts system;
  platform::fake::FakeRegistry registry;
  platform::fake::FakeProcessSource processes;
  platform::fake::FakeFileInfoSource files;
  platform::fake::FakeWindowSource windows;
  testsupport::ScriptedLoad load;
  ui::Backend backend{processes, registry, system, files, load, windows};
  knowledge::SharedNameLists lists;
  std::unique_ptr<ui::MainWindow> window;
  ui::SystemCommands* commands = nullptr;
  QStringList errors;
};

std::optional<std::string> storedReplacement(platform::Registry& registry) {
  auto key = registry.openKey(Hive::LocalMachine, ui::kReplacementKey, false);
  return key ? key->readString("Debugger") : std::nullopt;
}

void storeReplacement(platform::Registry& registry, const std::string& value) {
  registry.openKey(Hive::LocalMachine, ui::kReplacementKey, true)->writeString("Debugger", value);
}

}  // namespace

/// A login manager of the test's own, on the test's own bus: it notes what it is asked.
class StandInLoginManager : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
 public:
  QStringList requests;
  bool refuse = false;

 public slots:
  void Reboot(bool interactive) { note("Reboot", interactive); }
  void PowerOff(bool interactive) { note("PowerOff", interactive); }

 private:
  void note(const char* method, bool interactive) {
    requests << QString("%1 interactive=%2").arg(method).arg(interactive ? "true" : "false");
    if (refuse) sendErrorReply(QDBusError::AccessDenied, "Interactive authentication required.");
  }
};

/// Notes the addresses that the commands ask the desktop to open.
class OpenedUrls : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls << url; }
};

class SystemCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY2(startPrivateBus(), "cannot start dbus-daemon (Debian package dbus-daemon)");
    // From here on, even a command that fell back to the system bus would reach this bus.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", busAddress_.toUtf8());
    QDBusConnection standIn = QDBusConnection::connectToBus(busAddress_, "stand-in");
    QVERIFY(standIn.registerService("org.freedesktop.login1"));
    QVERIFY(standIn.registerObject("/org/freedesktop/login1", &loginManager_,
                                   QDBusConnection::ExportAllSlots));
    toolBus_ =
        std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(busAddress_, "tool"));
    QVERIFY(toolBus_->isConnected());
    installVarsFor(kBuiltTool);
    QDesktopServices::setUrlHandler("file", &opened_, "open");
    QDesktopServices::setUrlHandler("https", &opened_, "open");
  }

  void cleanupTestCase() {
    QDesktopServices::unsetUrlHandler("file");
    QDesktopServices::unsetUrlHandler("https");
    toolBus_.reset();
    QDBusConnection::disconnectFromBus("tool");
    QDBusConnection::disconnectFromBus("stand-in");
    busDaemon_.terminate();
    busDaemon_.waitForFinished();
    app::releaseEnvironment();
  }

  void init() {
    loginManager_.requests.clear();
    loginManager_.refuse = false;
    opened_.urls.clear();
  }

  void restartAndShutDownAskFirstAndOnlyYesReachesTheLoginManager() {
    Frame frame;
    for (const char* command :
         {"actrun", "actrestart", "actshutdown", "acthelp", "acthome", "actabout"}) {
      QVERIFY2(frame.window->command(command)->isEnabled(), command);
    }
    frame.commands->setLoginBus(*toolBus_);
    QStringList questions;
    bool answer = false;
    frame.window->setQuestionHandler([&](const QString& text) {
      questions << text;
      return answer;
    });
    // The No answers come first: a request that slipped through would arrive before the others.
    const std::pair<const char*, bool> steps[] = {
        {"actrestart", false}, {"actshutdown", false}, {"actrestart", true}, {"actshutdown", true}};
    for (const auto& [command, yes] : steps) {
      answer = yes;
      frame.trigger(command);
    }
    QCOMPARE(questions,
             (QStringList{uiText("24059"), uiText("24060"), uiText("24059"), uiText("24060")}));
    QTRY_COMPARE(loginManager_.requests,
                 (QStringList{"Reboot interactive=true", "PowerOff interactive=true"}));
    QVERIFY(frame.errors.isEmpty());
  }

  void aRefusedOrUnreachableLoginManagerIsNotReported() {
    Frame frame;
    frame.window->setQuestionHandler([](const QString&) { return true; });
    frame.commands->setLoginBus(*toolBus_);
    QVERIFY(frame.commands->setPrivilege("SeShutdownPrivilege", true));
    QVERIFY(!frame.commands->setPrivilege("SeNoSuchPrivilege", true));

    loginManager_.refuse = true;
    frame.trigger("actrestart");
    QTRY_COMPARE(loginManager_.requests, QStringList{"Reboot interactive=true"});

    frame.commands->setLoginBus(QDBusConnection::connectToBus(
        QString("unix:path=%1/none").arg(busFolder_.path().c_str()), "unreachable"));
    QVERIFY(!frame.commands->setPrivilege("SeShutdownPrivilege", true));
    frame.trigger("actshutdown");
    QVERIFY(frame.errors.isEmpty());
    QDBusConnection::disconnectFromBus("unreachable");
  }

  // On Linux nothing reads the stored replacement: the desktop's keyboard settings choose what
  // its system-monitor key starts. The command is disabled and says so, and stores nothing.
  void replaceIsDisabledOnLinuxWithTheReason() {
    const std::string tool = "/opt/Quorvia Tools/TasksManager";
    Frame frame(tool, [&](platform::fake::FakeRegistry& registry) {
      storeReplacement(registry, "\"" + tool + "\"");
    });
    QAction* replace = frame.window->command("actreplace");
    QVERIFY(!replace->isEnabled());
    QVERIFY(!replace->isChecked());
    QCOMPARE(replace->toolTip(), uiText("24301"));
    QVERIFY(replace->toolTip().contains("Ctrl+Shift+Esc"));
    frame.trigger("actreplace");
    QCOMPARE(storedReplacement(frame.registry), std::optional<std::string>("\"" + tool + "\""));
    QVERIFY(frame.errors.isEmpty());
  }

  // Help Contents and Home Page say so when no browser could be started (a browser refuses to
  // run for root, or none is installed).
  void anAddressThatCannotBeOpenedIsTold() {
    Frame frame;
    QList<QUrl> tried;
    frame.commands->setUrlOpener([&](const QUrl& url) {
      tried << url;
      return false;
    });
    frame.trigger("acthelp");
    frame.trigger("acthome");
    QCOMPARE(tried.size(), 2);
    QCOMPARE(frame.errors.size(), 2);
    for (int i = 0; i < 2; ++i) {
      QVERIFY2(frame.errors[i].startsWith("No browser could be started"),
               qPrintable(frame.errors[i]));
      QVERIFY2(frame.errors[i].contains(tried[i].toDisplayString()), qPrintable(frame.errors[i]));
    }
  }

  void replaceStoresTheQuotedPathAndTurningOffDeletesIt() {
    installVarsFor(kBuiltTool, platform::OsPlatform::WindowsNT);
    const auto linuxAgain = qScopeGuard([] { installVarsFor(kBuiltTool); });
    const std::string tool = "/opt/Quorvia Tools/TasksManager";
    Frame frame(tool);
    QVERIFY(!frame.checked("actreplace"));
    frame.trigger("actreplace");
    QVERIFY(frame.checked("actreplace"));
    QCOMPARE(storedReplacement(frame.registry), std::optional<std::string>("\"" + tool + "\""));
    frame.trigger("actreplace");
    QVERIFY(!frame.checked("actreplace"));
    QCOMPARE(storedReplacement(frame.registry), std::nullopt);

    // Turned on, then the value vanishes behind the tool's back: turning off is silent.
    frame.trigger("actreplace");
    frame.registry.openKey(Hive::LocalMachine, ui::kReplacementKey, false)->deleteValue("Debugger");
    frame.trigger("actreplace");
    QVERIFY(frame.errors.isEmpty());
  }

  void replaceStateIsReadFromTheMachineHive() {
    installVarsFor(kBuiltTool, platform::OsPlatform::WindowsNT);
    const auto linuxAgain = qScopeGuard([] { installVarsFor(kBuiltTool); });
    const std::string tool = "/opt/Quorvia Tools/TasksManager";
    struct Case {
      std::optional<std::string> stored;
      bool checked;
    };
    const Case cases[] = {
        {"\"/opt/Quorvia Tools/TasksManager\"", true},
        {"/opt/Quorvia Tools/TasksManager", true},
        {"\"/OPT/quorvia tools/tasksmanager\"", true},
        {"\"/opt/Quorvia Tools/TasksManager", false},
        {"\"\"/opt/Quorvia Tools/TasksManager\"\"", false},
        {"/opt/Quorvia Tools/TasksManager/", false},
        {"\"/usr/bin/othermanager\"", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const Case& c : cases) {
      Frame frame(tool, [&](platform::fake::FakeRegistry& registry) {
        if (c.stored) storeReplacement(registry, *c.stored);
      });
      QVERIFY2(frame.checked("actreplace") == c.checked, c.stored.value_or("(none)").c_str());
    }

    // Another program's entry is taken over by the first command.
    {
      Frame frame(tool, [](platform::fake::FakeRegistry& registry) {
        storeReplacement(registry, "\"/usr/bin/othermanager\"");
      });
      frame.trigger("actreplace");
      QCOMPARE(storedReplacement(frame.registry), std::optional<std::string>("\"" + tool + "\""));
    }

    // A machine hive that cannot be opened: unchecked at start, the check mark changes, nothing
    // is stored and nothing is said.
    {
      Frame frame(tool, [&](platform::fake::FakeRegistry& registry) {
        storeReplacement(registry, "\"/usr/bin/othermanager\"");
        registry.setHiveOpenable(Hive::LocalMachine, false);
      });
      QVERIFY(!frame.checked("actreplace"));
      frame.trigger("actreplace");
      QVERIFY(frame.checked("actreplace"));
      frame.registry.setHiveOpenable(Hive::LocalMachine, true);
      QCOMPARE(storedReplacement(frame.registry),
               std::optional<std::string>("\"/usr/bin/othermanager\""));
      QVERIFY(frame.errors.isEmpty());
    }
  }

  void onTopSettingIsAppliedAtStartAndSavedAsOneOrZero() {
    struct Case {
      std::optional<std::int32_t> stored;
      bool on;
    };
    for (const Case& c : {Case{std::nullopt, false}, Case{0, false}, Case{1, true}, Case{2, true},
                          Case{-1, true}}) {
      const QByteArray name = c.stored ? QByteArray::number(*c.stored) : QByteArray("(none)");
      Frame frame(kBuiltTool, [&](platform::fake::FakeRegistry& registry) {
        if (c.stored) {
          registry.openKey(Hive::CurrentUser, app::kToolKey, true)
              ->writeNumber("Alwaysontop", *c.stored);
        }
      });
      QVERIFY2(frame.checked("actontop") == c.on, name);
      QVERIFY2(frame.window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == c.on, name);
      frame.window->show();
      frame.window->close();
      auto tool = frame.registry.openKey(Hive::CurrentUser, app::kToolKey, false);
      QVERIFY2(tool && tool->readNumber("Alwaysontop") == (c.on ? 1 : 0), name);
    }
  }

  void helpAndHomePageOpenTheirAddresses() {
    Frame frame;
    frame.trigger("acthelp");
    const QUrl help = QUrl::fromLocalFile(TM_BIN_DIR "/help/Ostrel.html");
    QCOMPARE(opened_.urls, QList<QUrl>{help});
    QVERIFY2(QFile::exists(help.toLocalFile()), "the help pages are shipped");

    // Without a setting of the user's the build's address opens.
    frame.trigger("acthome");
    QCOMPARE(opened_.urls.size(), 2);
    QCOMPARE(opened_.urls.last().scheme(), QString("https"));
    QVERIFY(!opened_.urls.last().host().isEmpty());

    auto tool = frame.registry.openKey(Hive::CurrentUser, app::kToolKey, true);
    tool->writeString(ui::kHomePageValue,
                      "1020304050607080:78544430235A5FAF7558512D200C15AE7F52576F28");
    frame.trigger("acthome");
    QCOMPARE(opened_.urls.last(), QUrl("https://example.org/x"));

    tool->writeString(ui::kHomePageValue, "1020304050607080:78547G");
    frame.trigger("acthome");
    QCOMPARE(opened_.urls.size(), 3);
    QCOMPARE(frame.errors, QStringList{"'7G' is not a valid hexadecimal number"});
  }

  void aboutShowsTheLibrarysWindowWithTheToolsTitle() {
    Frame frame;
    QString title;
    QString window;
    QTimer closer;
    connect(&closer, &QTimer::timeout, [&] {
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        title = dialog->windowTitle();
        window = dialog->objectName();
        dialog->accept();
      }
    });
    closer.start(10);
    frame.trigger("actabout");
    closer.stop();
    QCOMPARE(window, QString("tarnwickAbout"));
    QCOMPARE(title, QString("Task Manager"));
    QVERIFY(frame.errors.isEmpty());
  }

  void aboutWithoutTheLibraryTellsTheUserAndTheToolGoesOn() {
    installVarsFor(kBareTool);
    {
      Frame frame(kBareTool);
      frame.window->show();
      frame.trigger("actabout");
      QCOMPARE(frame.errors,
               QStringList{"Unable to load libtarnwick.so,Please re-install this software."});
      QVERIFY(frame.window->isVisible());
      frame.trigger("acthelp");
      QCOMPARE(opened_.urls.size(), 1);
      frame.window->close();
    }
    installVarsFor(kBuiltTool);
  }

 private:
  bool startPrivateBus() {
    const std::string config = busFolder_.file("bus.conf");
    busFolder_.write("bus.conf",
                     "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                     "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig>\n"
                     "  <type>session</type>\n"
                     "  <listen>unix:dir=" +
                         busFolder_.path() +
                         "</listen>\n"
                         "  <auth>EXTERNAL</auth>\n"
                         "  <policy context=\"default\">\n"
                         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                         "    <allow eavesdrop=\"true\"/>\n"
                         "    <allow own=\"*\"/>\n"
                         "  </policy>\n"
                         "</busconfig>\n");
    busDaemon_.start("dbus-daemon", {QString("--config-file=%1").arg(config.c_str()),
                                     "--print-address", "--nofork"});
    if (!busDaemon_.waitForStarted()) return false;
    while (!busDaemon_.canReadLine()) {
      if (!busDaemon_.waitForReadyRead(10000)) return false;
    }
    busAddress_ = QString::fromUtf8(busDaemon_.readLine()).trimmed();
    return !busAddress_.isEmpty();
  }

  testsupport::TempDir busFolder_;
  QProcess busDaemon_;
  QString busAddress_;
  std::unique_ptr<QDBusConnection> toolBus_;
  StandInLoginManager loginManager_;
  OpenedUrls opened_;
};

int main(int argc, char** argv) {
  // No request of this test may reach the machine's own login manager: until the test's private
  // bus is up, the system bus of this process is an address where nothing listens.
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");
  QApplication application(argc, argv);
  SystemCommandsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "system_commands_test.moc"
