// SPDX-License-Identifier: MIT
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QTest>
#include <QUrl>

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "base/environment.h"
#include "base/text_catalogue.h"
#include "platform/fake/fake_desktop_services.h"
#include "platform/fake/fake_process_source.h"
#include "platform/fake/fake_registry.h"
#include "platform/fake/fake_window_source.h"
#include "support/test_support.h"
#include "ui/desktop_session.h"
#include "ui/main_window.h"
#include "ui/shipped_files.h"
#include "ui/system_commands.h"
#include "ui/ui_text.h"
#include "ui/window_fixture.h"

namespace {

using platform::Hive;

using ui::Command;
using ui::uiText;

// The tool as if it ran from the build folder, so that its help pages are the ones just built.
const std::string kBuiltTool = TM_BIN_DIR "/tasksmanager";

/// Where the system's task manager is chosen: by the desktop (as on Linux), or in the settings
/// store, where the tool can choose itself.
enum class Monitor { ChosenByDesktop, InStore };

/// The window fixture with the program-wide record of the tool as if it ran from the build
/// folder, whatever `executable` the tool's own services name.
struct Frame : testsupport::WindowFixture {
  /// Runs on the settings before the window is created.
  using Setup = std::function<void(platform::fake::FakeRegistry&)>;

  explicit Frame(const std::string& executable = kBuiltTool, const Setup& setup = {},
                 Monitor monitor = Monitor::ChosenByDesktop)
      : WindowFixture({.executable = kBuiltTool}) {
    if (monitor == Monitor::InStore) services.keepSystemMonitorIn(registry);
    desktop.folders.setExecutablePath(executable);
    if (setup) setup(registry);
    // Once the window builds its system commands itself, they are its child; until then the test
    // adds them, and loads the stored replacement as the window's creation would.
    commands = window().findChild<ui::SystemCommands*>();
    if (commands == nullptr) {
      commands = new ui::SystemCommands(window());
      commands->loadReplaceState();
    }
    commands->setErrorHandler([this](const QString& message) { errors << message; });
  }

  void trigger(Command command) { window().command(command).trigger(); }
  bool checked(Command command) { return window().command(command).isChecked(); }

  platform::fake::FakeRegistry& registry = desktop.registry;
  platform::fake::FakeDesktopServices& services = desktop.services;
  ui::SystemCommands* commands = nullptr;
  QStringList errors;
};

std::optional<std::string> storedReplacement(platform::Registry& registry) {
  auto key = registry.openKey(Hive::LocalMachine, platform::fake::kSystemMonitorKey, false);
  return key ? key->readString("Debugger") : std::nullopt;
}

void storeReplacement(platform::Registry& registry, const std::string& value) {
  registry.openKey(Hive::LocalMachine, platform::fake::kSystemMonitorKey, true)
      ->writeString("Debugger", value);
}

}  // namespace

class SystemCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void restartAndShutDownAskFirstAndOnlyYesReachesTheLoginManager() {
    Frame frame;
    for (Command command : {Command::NewTask, Command::Restart, Command::ShutDown,
                            Command::HelpContents, Command::HomePage, Command::About}) {
      QVERIFY2(frame.window().command(command).isEnabled(), ui::commandName(command));
    }
    // The No answers come first: a request that slipped through would arrive before the others.
    frame.answerNext({false, false, true, true});
    for (Command command :
         {Command::Restart, Command::ShutDown, Command::Restart, Command::ShutDown}) {
      frame.trigger(command);
    }
    QCOMPARE(frame.questions,
             (QStringList{uiText("24059"), uiText("24060"), uiText("24059"), uiText("24060")}));
    QCOMPARE(frame.services.calls(), (std::vector<std::string>{"restart", "shutDown"}));
    QVERIFY(frame.errors.isEmpty());
  }

  // A refusal is the user's or the administrator's answer; a session that cannot be asked leaves
  // the user nothing to do here.
  void aRefusedOrUnansweredSessionCommandIsNotReported() {
    Frame frame;
    frame.answer(true);
    frame.services.setSessionResult(
        platform::DesktopResult::failure("Interactive authentication required."));
    frame.trigger(Command::Restart);
    frame.services.setSessionResult(platform::DesktopResult::failure(""));
    frame.trigger(Command::ShutDown);
    QCOMPARE(frame.services.calls(), (std::vector<std::string>{"restart", "shutDown"}));
    QVERIFY(frame.errors.isEmpty());
  }

  // On Linux nothing reads the stored replacement: the desktop's keyboard settings choose what
  // its system-monitor key starts. The command is disabled and says so, and stores nothing.
  void replaceIsDisabledOnLinuxWithTheReason() {
    const std::string tool = "/opt/Quorvia Tools/TasksManager";
    Frame frame(tool, [&](platform::fake::FakeRegistry& registry) {
      storeReplacement(registry, "\"" + tool + "\"");
    });
    QAction* replace = &frame.window().command(Command::ReplaceTaskManager);
    QVERIFY(!replace->isEnabled());
    QVERIFY(!replace->isChecked());
    QCOMPARE(replace->toolTip(), uiText("24301"));
    QVERIFY(replace->toolTip().contains("Ctrl+Shift+Esc"));
    frame.trigger(Command::ReplaceTaskManager);
    QCOMPARE(storedReplacement(frame.registry), std::optional<std::string>("\"" + tool + "\""));
    QVERIFY(frame.errors.isEmpty());
  }

  // Help Contents and Home Page say so when no browser could be started (a browser refuses to
  // run for root, or none is installed).
  void anAddressThatCannotBeOpenedIsTold() {
    Frame frame;
    frame.services.setOpenResult(platform::DesktopResult::failure("xdg-open: no method available"));
    frame.trigger(Command::HelpContents);
    frame.trigger(Command::HomePage);
    const QList<QUrl> tried = testsupport::openedAddresses(frame.services);
    QCOMPARE(tried.size(), 2);
    QCOMPARE(frame.errors.size(), 2);
    for (int i = 0; i < 2; ++i) {
      QVERIFY2(frame.errors[i].startsWith("No browser could be started"),
               qPrintable(frame.errors[i]));
      QVERIFY2(frame.errors[i].contains(tried[i].toDisplayString()), qPrintable(frame.errors[i]));
    }
  }

  void replaceStoresTheQuotedPathAndTurningOffDeletesIt() {
    const std::string tool = "/opt/Quorvia Tools/TasksManager";
    Frame frame(tool, {}, Monitor::InStore);
    QVERIFY(frame.window().command(Command::ReplaceTaskManager).isEnabled());
    QVERIFY(!frame.checked(Command::ReplaceTaskManager));
    frame.trigger(Command::ReplaceTaskManager);
    QVERIFY(frame.checked(Command::ReplaceTaskManager));
    QCOMPARE(storedReplacement(frame.registry), std::optional<std::string>("\"" + tool + "\""));
    frame.trigger(Command::ReplaceTaskManager);
    QVERIFY(!frame.checked(Command::ReplaceTaskManager));
    QCOMPARE(storedReplacement(frame.registry), std::nullopt);

    // Turned on, then the value vanishes behind the tool's back: turning off is silent.
    frame.trigger(Command::ReplaceTaskManager);
    frame.registry.openKey(Hive::LocalMachine, platform::fake::kSystemMonitorKey, false)
        ->deleteValue("Debugger");
    frame.trigger(Command::ReplaceTaskManager);
    QVERIFY(frame.errors.isEmpty());

    // A store that refuses the change: the user is told what the store said.
    frame.registry.setFailWrites(true);
    frame.trigger(Command::ReplaceTaskManager);
    frame.registry.setFailWrites(false);
    QCOMPARE(frame.errors.size(), 1);
    QCOMPARE(storedReplacement(frame.registry), std::nullopt);
  }

  void replaceStateIsReadFromTheMachineHive() {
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
      Frame frame(
          tool,
          [&](platform::fake::FakeRegistry& registry) {
            if (c.stored) storeReplacement(registry, *c.stored);
          },
          Monitor::InStore);
      QVERIFY2(frame.checked(Command::ReplaceTaskManager) == c.checked,
               c.stored.value_or("(none)").c_str());
    }

    // Another program's entry is taken over by the first command.
    {
      Frame frame(
          tool,
          [](platform::fake::FakeRegistry& registry) {
            storeReplacement(registry, "\"/usr/bin/othermanager\"");
          },
          Monitor::InStore);
      frame.trigger(Command::ReplaceTaskManager);
      QCOMPARE(storedReplacement(frame.registry), std::optional<std::string>("\"" + tool + "\""));
    }

    // A machine hive that cannot be opened: unchecked at start, the check mark changes, nothing
    // is stored and nothing is said.
    {
      Frame frame(
          tool,
          [&](platform::fake::FakeRegistry& registry) {
            storeReplacement(registry, "\"/usr/bin/othermanager\"");
            registry.setHiveOpenable(Hive::LocalMachine, false);
          },
          Monitor::InStore);
      QVERIFY(!frame.checked(Command::ReplaceTaskManager));
      frame.trigger(Command::ReplaceTaskManager);
      QVERIFY(frame.checked(Command::ReplaceTaskManager));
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
          registry.openKey(Hive::CurrentUser, base::kToolKey, true)
              ->writeNumber("Alwaysontop", *c.stored);
        }
      });
      QVERIFY2(frame.checked(Command::AlwaysOnTop) == c.on, name);
      QVERIFY2(frame.window().windowFlags().testFlag(Qt::WindowStaysOnTopHint) == c.on, name);
      frame.window().show();
      frame.window().close();
      auto tool = frame.registry.openKey(Hive::CurrentUser, base::kToolKey, false);
      QVERIFY2(tool && tool->readNumber("Alwaysontop") == (c.on ? 1 : 0), name);
    }
  }

  // Where the desktop keeps no window above the others, Always on top is disabled with the reason
  // in its tooltip; a stored choice is neither applied nor lost.
  void onTopIsDisabledWhereTheDesktopCannotApplyIt() {
    for (const bool keeps : {true, false}) {
      testsupport::WindowFixture f;
      f.desktop.windows.setKeepsWindowsAbove(keeps);
      f.desktop.registry.openKey(Hive::CurrentUser, base::kToolKey, true)
          ->writeNumber("Alwaysontop", 1);
      ui::MainWindow& window = f.window();
      const QAction& onTop = window.command(Command::AlwaysOnTop);
      QCOMPARE(onTop.isEnabled(), keeps);
      QCOMPARE(onTop.toolTip() == ui::plainUiText(base::kTextOnTopNotByWindowManager), !keeps);
      QCOMPARE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint), keeps);
      window.show();
      window.close();
      auto tool = f.desktop.registry.openKey(Hive::CurrentUser, base::kToolKey, false);
      QVERIFY(tool && tool->readNumber("Alwaysontop") == 1);
    }
  }

  // The reasons by platform and desktop: a native Wayland window is never kept above.
  void onTopRefusalTable() {
    platform::fake::FakeWindowSource windows;
    const struct {
      const char* platform;
      bool keeps;
      const char* reason;
    } cases[] = {
        {"xcb", true, nullptr},
        {"xcb", false, base::kTextOnTopNotByWindowManager},
        {"wayland", true, base::kTextOnTopNotOnWayland},
        {"wayland-egl", false, base::kTextOnTopNotOnWayland},
        {"offscreen", true, nullptr},
        {"windows", true, nullptr},
    };
    for (const auto& c : cases) {
      windows.setKeepsWindowsAbove(c.keeps);
      const char* reason = ui::stayOnTopRefusal(QString::fromLatin1(c.platform), windows);
      QVERIFY2(reason == c.reason || (reason && c.reason && QByteArray(reason) == c.reason),
               c.platform);
    }
  }

  void helpAndHomePageOpenTheirAddresses() {
    Frame frame;
    const auto opened = [&frame] { return testsupport::openedAddresses(frame.services); };
    frame.trigger(Command::HelpContents);
    const QUrl help = QUrl::fromLocalFile(TM_BIN_DIR "/help/Ostrel.html");
    QCOMPARE(opened(), QList<QUrl>{help});
    QVERIFY2(QFile::exists(help.toLocalFile()), "the help pages are shipped");

    // Without a setting of the user's the build's address opens.
    frame.trigger(Command::HomePage);
    QCOMPARE(opened().size(), 2);
    QCOMPARE(opened().last().scheme(), QString("https"));
    QVERIFY(!opened().last().host().isEmpty());

    auto tool = frame.registry.openKey(Hive::CurrentUser, base::kToolKey, true);
    tool->writeString(ui::kHomePageValue,
                      "1020304050607080:78544430235A5FAF7558512D200C15AE7F52576F28");
    frame.trigger(Command::HomePage);
    QCOMPARE(opened().last(), QUrl("https://example.org/x"));

    tool->writeString(ui::kHomePageValue, "1020304050607080:78547G");
    frame.trigger(Command::HomePage);
    QCOMPARE(opened().size(), 3);
    QCOMPARE(frame.errors, QStringList{"'7G' is not a valid hexadecimal number"});
  }

  // The library's window itself is shown by the backend (its own test); here the window asks
  // for it from the tool's folder, over itself, with the tool's title.
  void aboutAsksForTheLibrarysWindowWithTheToolsTitle() {
    Frame frame;
    frame.trigger(Command::About);
    QCOMPARE(frame.services.calls(),
             std::vector<std::string>{"about " + std::string(TM_BIN_DIR) + "/|Task Manager"});
    QCOMPARE(frame.services.aboutOwner(),
             static_cast<void*>(static_cast<QWidget*>(&frame.window())));
    QVERIFY(frame.errors.isEmpty());
  }

  void aboutWithoutTheLibraryTellsTheUserAndTheToolGoesOn() {
    Frame frame;
    frame.window().show();
    frame.services.setAboutResult({platform::AboutOutcome::LibraryMissing, "cannot open"});
    frame.trigger(Command::About);
    QCOMPARE(frame.errors, QStringList{"Unable to load " TARNWICK_LIBRARY_FILE
                                       ",Please re-install this software."});
    frame.services.setAboutResult({platform::AboutOutcome::EntryMissing, "undefined symbol"});
    frame.trigger(Command::About);
    QCOMPARE(frame.errors.last(), QString("undefined symbol"));
    QVERIFY(frame.window().isVisible());
    frame.trigger(Command::HelpContents);
    QCOMPARE(testsupport::openedAddresses(frame.services).size(), 1);
    frame.window().close();
  }
};

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  SystemCommandsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "system_commands_test.moc"
