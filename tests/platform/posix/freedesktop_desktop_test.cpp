// SPDX-License-Identifier: MIT
// The freedesktop.org desktop over stand-ins of the test's own: a login manager and a file manager
// on a private message bus, an opener on the search path, programs under unique names. Nothing here
// reaches the machine's own buses.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDialog>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/freedesktop_desktop.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::DesktopResult;
using platform::posix::FreedesktopDesktop;

/// The process whose executable is `program`; 0 when there is none.
pid_t processRunning(const std::string& program) {
  // With `error` passed, an unreadable /proc entry does not throw. A process that has just ended,
  // or whose link may not be read, gives an empty path, which matches no program.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    // Only all-digit names are processes. This also keeps `std::stoi` below from throwing on
    // entries such as "self".
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // The kernel's link holds the resolved path, so `program` must be absolute and free of
    // symbolic links. The first match wins, hence the unique names the callers give their
    // programs.
    if (fs::read_symlink(entry.path() / "exe", error) == program) return std::stoi(name);
  }
  return 0;
}

// The kernel ends each argument with a NUL, so "sleep\0" "30\0" splits into "sleep", "30" and an
// empty last word, which is dropped. Only one is dropped, so a genuine empty last argument
// survives. A process that is gone gives an empty list.
QStringList commandLine(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  QStringList words = QString::fromStdString(text).split(QChar('\0'));
  if (!words.isEmpty() && words.last().isEmpty()) words.removeLast();
  return words;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Notes the outcome of an asynchronous request.
struct Outcome {
  // Empty until the callback has run, which lets a test tell "no answer yet" from "answered with a
  // failure".
  std::optional<DesktopResult> result;
  // The callback keeps a pointer to this object, so the `Outcome` must stay in place and outlive
  // the request.
  platform::DesktopCallback callback() {
    return [this](const DesktopResult& r) { result = r; };
  }
};

}  // namespace

/// A login manager of the test's own: it notes what it is asked, and may refuse.
class StandInLoginManager : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
 public:
  QStringList requests;
  bool refuse = false;

 public slots:
  // The slot's name and its one boolean are what callers see on the bus, so renaming it or
  // changing its parameter breaks the match with the real interface.
  void Reboot(bool interactive) { note("Reboot", interactive); }
  void PowerOff(bool interactive) { note("PowerOff", interactive); }

 private:
  void note(const char* method, bool interactive) {
    requests << QString("%1 interactive=%2").arg(method).arg(interactive ? "true" : "false");
    // The request is noted before it is refused, so a refusal still shows in `requests`. The error
    // reply takes the place of the empty reply the slot would otherwise send.
    if (refuse) sendErrorReply(QDBusError::AccessDenied, "Interactive authentication required.");
  }
};

/// The desktop's file manager as the properties request reaches it.
class StandInFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
 public:
  // One entry per call, each with the addresses of that call, so that a surplus request shows as a
  // surplus entry.
  QList<QStringList> shown;

 public slots:
  void ShowItemProperties(const QStringList& uris, const QString& /*startupId*/) { shown << uris; }
};

class FreedesktopDesktopTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // Detached programs come back to the test as its children, so that it can reap them.
    QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    QVERIFY2(startPrivateBus(), "cannot start dbus-daemon (Debian package dbus-daemon)");
    standIn_ =
        std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(busAddress_, "stand-ins"));
    QVERIFY(standIn_->isConnected());
  }

  // The order matters: the bus connection closes only once no `QDBusConnection` object refers to
  // it, and it should be closed before the daemon goes away.
  void cleanupTestCase() {
    standIn_.reset();
    QDBusConnection::disconnectFromBus("stand-ins");
    busDaemon_.kill();  // the test's own child
    busDaemon_.waitForFinished();
  }

  // Collects detached programs that have ended. The bus daemon is a running child too, so without
  // WNOHANG the wait would block on it.
  void cleanup() {
    while (waitpid(-1, nullptr, WNOHANG) > 0 || errno == EINTR) {
    }
  }

  void restartAndShutDownAskTheLoginManagerInteractively() {
    StandInLoginManager manager;
    QVERIFY(standIn_->registerService("org.freedesktop.login1"));
    QVERIFY(standIn_->registerObject("/org/freedesktop/login1", &manager,
                                     QDBusConnection::ExportAllSlots));
    // A failing check returns from the test at once, so the guard does the clean-up. It is
    // declared after `manager` and therefore runs before `manager` is destroyed. The next test
    // counts on the name being free again.
    const auto unregister = qScopeGuard([this] {
      standIn_->unregisterObject("/org/freedesktop/login1");
      standIn_->unregisterService("org.freedesktop.login1");
    });
    // The first address is the bus where the login manager is asked, the second the one for the
    // file manager. Each test fills in only the one it needs.
    FreedesktopDesktop desktop({busAddress_.toStdString(), {}});

    Outcome restarted;
    Outcome shutDown;
    desktop.restart(restarted.callback());
    desktop.shutDown(shutDown.callback());
    QTRY_VERIFY(restarted.result && shutDown.result);
    QVERIFY(restarted.result->ok && shutDown.result->ok);
    QCOMPARE(manager.requests,
             (QStringList{"Reboot interactive=true", "PowerOff interactive=true"}));

    manager.refuse = true;
    Outcome refused;
    desktop.restart(refused.callback());
    QTRY_VERIFY(refused.result.has_value());
    QVERIFY(!refused.result->ok);
    // The reason must be the text of the error reply, not the D-Bus error name.
    QCOMPARE(refused.result->reason, std::string("Interactive authentication required."));
  }

  void anUnreachableLoginManagerIsAFailure() {
    // A bus where nothing listens, and a bus on which no login manager runs.
    for (const std::string& address :
         {"unix:path=" + busFolder_.file("none"), busAddress_.toStdString()}) {
      FreedesktopDesktop desktop({address, {}});
      Outcome outcome;
      desktop.shutDown(outcome.callback());
      // Longer than the macro's usual five seconds, to leave room for a bus that is slow to report
      // the failure.
      QTRY_VERIFY_WITH_TIMEOUT(outcome.result.has_value(), 15000);
      QVERIFY2(!outcome.result->ok, address.c_str());
      QVERIFY2(!outcome.result->reason.empty(), address.c_str());
    }
  }

  void propertiesAskTheFileManagerWithTheFilesAddress() {
    StandInFileManager manager;
    QVERIFY(standIn_->registerObject("/org/freedesktop/FileManager1", &manager,
                                     QDBusConnection::ExportAllSlots));
    QVERIFY(standIn_->registerService("org.freedesktop.FileManager1"));
    const auto unregister = qScopeGuard([this] {
      standIn_->unregisterObject("/org/freedesktop/FileManager1");
      standIn_->unregisterService("org.freedesktop.FileManager1");
    });
    FreedesktopDesktop desktop({{}, busAddress_.toStdString()});

    // A bare name names no file: it is refused at once, and asks nothing.
    Outcome bare;
    desktop.showProperties("System", bare.callback());
    // A plain check without waiting: the callback must have run before `showProperties` returned.
    QVERIFY(bare.result && !bare.result->ok);
    Outcome shown;
    desktop.showProperties("/opt/My Tools/tool#1", shown.callback());
    QTRY_VERIFY(shown.result.has_value());
    QVERIFY(shown.result->ok);
    // The blank becomes %20 and the "#" %23, since a bare "#" would start a fragment; the slashes
    // stay. The single entry also proves that the bare name sent no request.
    QCOMPARE(manager.shown, (QList<QStringList>{QStringList{"file:///opt/My%20Tools/tool%231"}}));
  }

  void propertiesWithoutAFileManagerAreAFailureWithTheBussReason() {
    FreedesktopDesktop desktop({{}, busAddress_.toStdString()});
    Outcome outcome;
    desktop.showProperties("/usr/bin/tool", outcome.callback());
    QTRY_VERIFY_WITH_TIMEOUT(outcome.result.has_value(), 15000);
    QVERIFY(!outcome.result->ok);
    QVERIFY2(outcome.result->reason.find("FileManager1") != std::string::npos,
             outcome.result->reason.c_str());
  }

  // The opener is the search path's xdg-open, here one of the test's own that notes its words.
  void openRunsTheSearchPathsOpenerWithTheAddress() {
    testsupport::TempDir dir;
    const std::string noted = dir.file("noted");
    // The script writes to a ".part" file and renames it, so `noted` exists only once it is
    // complete. It calls mv by its full path because the search path will hold nothing but this
    // folder. Each argument gets a line of its own, so an address split at its blank would show as
    // two lines.
    dir.write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + noted + ".part && /bin/mv " +
                                  noted + ".part " + noted + "\n");
    fs::permissions(dir.file("bin/xdg-open"), fs::perms::owner_all);
    const QByteArray path = qgetenv("PATH");
    const auto restore = qScopeGuard([&path] { qputenv("PATH", path); });

    qputenv("PATH", QByteArray::fromStdString(dir.file("bin")));
    FreedesktopDesktop desktop;
    QVERIFY(desktop.open("https://example.org/a b?x=1&y=2").ok);
    QTRY_VERIFY(fs::exists(noted));
    QCOMPARE(fileText(noted), std::string("https://example.org/a b?x=1&y=2\n"));

    // No opener can be found here, and the failure must come back as the return value.
    qputenv("PATH", QByteArray::fromStdString(dir.file("empty")));
    const DesktopResult missing = desktop.open("https://example.org/");
    QVERIFY(!missing.ok);
    QVERIFY(!missing.reason.empty());
  }

  void aProgramStartsDetachedInItsFolderWithItsArguments() {
    testsupport::TempDir dir;
    const std::string folder = dir.path() + "/with blank";
    fs::create_directories(folder);
    const std::string program = folder + "/" + testsupport::uniqueName("tm-desktop-sleep");
    fs::copy_file("/bin/sleep", program);
    fs::permissions(program, fs::perms::owner_all);

    FreedesktopDesktop desktop;
    QVERIFY(desktop.startProgram(program, {"30"}, folder).ok);
    pid_t pid = 0;
    // The link in /proc names the program only after the new process has executed it, so the
    // search is repeated, assigning `pid` anew on each try.
    QTRY_VERIFY((pid = processRunning(program)) > 0);
    const QStringList words = commandLine(pid);
    std::error_code error;
    const fs::path workingFolder = fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd", error);
    // Arguments and folder are read before this, as they are lost with the process. The
    // comparisons come after it, so that a failing one leaves no sleeper behind.
    QCOMPARE(::kill(pid, SIGKILL), 0);  // the test's own child
    // This works only because `initTestCase` made the test a subreaper; otherwise the orphan would
    // go to another process and the wait would fail.
    QCOMPARE(waitpid(pid, nullptr, 0), pid);
    QCOMPARE(words, (QStringList{program.c_str(), "30"}));
    QCOMPARE(workingFolder, fs::path(folder));

    // The literal is split because "\x7f" followed directly by "E" would be read as one longer hex
    // escape. The file is made executable, so it is its content that gets refused.
    dir.write("garbage",
              "\x7f"
              "ELF but not really");
    fs::permissions(dir.file("garbage"), fs::perms::owner_all);
    const DesktopResult refused = desktop.startProgram(dir.file("garbage"), {}, {});
    QVERIFY(!refused.ok);
    QVERIFY(!refused.reason.empty());
  }

  void theDesktopChoosesTheSystemMonitor() {
    FreedesktopDesktop desktop;
    const platform::SystemMonitorSupport support = desktop.canBecomeSystemMonitor();
    QVERIFY(!support.possible);
    QVERIFY(support.reason == platform::SystemMonitorRefusal::ChosenInKeyboardSettings);
    QVERIFY(!desktop.isSystemMonitor("/usr/bin/tasksmanager"));
    QVERIFY(!desktop.becomeSystemMonitor("/usr/bin/tasksmanager", true).ok);
  }

  void aboutShowsTheLibrarysWindowWithTheTitle() {
    FreedesktopDesktop desktop;
    QCOMPARE(desktop.aboutLibraryFileName(), std::string("libtarnwick.so"));
    QString title;
    QString window;
    QTimer closer;
    // `showAbout` returns only when its window closes, so the timer fires inside the dialog's own
    // event loop. Ticks before the window is up find no dialog and do nothing; the first that
    // finds it notes title and name, then closes it.
    connect(&closer, &QTimer::timeout, [&] {
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        title = dialog->windowTitle();
        window = dialog->objectName();
        dialog->accept();
      }
    });
    closer.start(10);
    const platform::AboutResult shown = desktop.showAbout(TM_BIN_DIR "/", nullptr, "Task Manager");
    closer.stop();
    QVERIFY(shown.outcome == platform::AboutOutcome::Shown);
    QCOMPARE(window, QString("tarnwickAbout"));
    QCOMPARE(title, QString("Task Manager"));

    testsupport::TempDir bare;
    const platform::AboutResult missing = desktop.showAbout(bare.path() + "/", nullptr, "x");
    QVERIFY(missing.outcome == platform::AboutOutcome::LibraryMissing);
    QVERIFY2(missing.reason.find("libtarnwick.so") != std::string::npos, missing.reason.c_str());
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
    // "--nofork" keeps the daemon the direct child that `cleanupTestCase` kills. It picks its own
    // socket name in the folder, so the address has to be read from its output.
    busDaemon_.start("dbus-daemon", {QString("--config-file=%1").arg(config.c_str()),
                                     "--print-address", "--nofork"});
    if (!busDaemon_.waitForStarted()) return false;
    // A read may bring only part of the line, so it waits until a whole one is there, at most ten
    // seconds for each piece.
    while (!busDaemon_.canReadLine()) {
      if (!busDaemon_.waitForReadyRead(10000)) return false;
    }
    busAddress_ = QString::fromUtf8(busDaemon_.readLine()).trimmed();
    return !busAddress_.isEmpty();
  }

  // Declared first and so destroyed last, after the connection and the daemon that use the folder.
  testsupport::TempDir busFolder_;
  QProcess busDaemon_;
  QString busAddress_;
  std::unique_ptr<QDBusConnection> standIn_;
};

int main(int argc, char** argv) {
  // No request of this test may reach the machine's own buses: their addresses lead nowhere.
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/session_bus_socket");
  // Created after the addresses are set, since the platform integration may look for the session
  // bus during start-up. A full `QApplication` is needed for the about window.
  QApplication application(argc, argv);
  FreedesktopDesktopTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "freedesktop_desktop_test.moc"
