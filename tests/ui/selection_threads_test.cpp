// SPDX-License-Identifier: MIT
// The window while its refresh worker runs: what the user-interface thread reads of a row that a
// pass is rewriting. Built and run under ThreadSanitizer as well (label "threads").
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/environment.h"
#include "platform/fake/fake_process_source.h"
#include "platform/file_info_source.h"
#include "ui/info_panel.h"
#include "ui/main_window.h"
#include "ui/process_list_view.h"
#include "ui/shipped_files.h"

namespace {

// Two threads meet at points of this test through flags that are relaxed on purpose: they order
// nothing, so ThreadSanitizer sees every access of the two threads that the program's own locks
// leave unordered. Each wait gives up after a while rather than hang a broken build.
struct Meeting {
  std::atomic<bool> flag{false};

  void arrive() { flag.store(true, std::memory_order_relaxed); }
  void await() const {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!flag.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::yield();
    }
  }
  bool reached() const { return flag.load(std::memory_order_relaxed); }
};

// The file information of the desktop, with a stop in the version lookup that the info panel
// makes while it shows a record (on the user-interface thread), once it is armed.
class PausingFileInfo final : public platform::FileInfoSource {
 public:
  explicit PausingFileInfo(platform::FileInfoSource& real) : real_(real) {}

  std::atomic<bool> armed{false};
  Meeting inLookup;
  Meeting mayGoOn;

  platform::FileVersionInfo readVersionInfo(const std::string& path,
                                            std::string_view extraKey) override {
    if (armed.exchange(false, std::memory_order_relaxed)) {
      inLookup.arrive();
      mayGoOn.await();
    }
    return real_.readVersionInfo(path, extraKey);
  }
  platform::ProgramPresentation describeProgram(
      const std::string& path, const std::vector<std::string>& arguments) override {
    return real_.describeProgram(path, arguments);
  }
  std::int64_t iconIndexByPath(const std::string& path) override {
    return real_.iconIndexByPath(path);
  }
  std::int64_t iconIndexByExtension(const std::string& extension) override {
    return real_.iconIndexByExtension(extension);
  }
  void setNameLanguage(const std::string& locale) override { real_.setNameLanguage(locale); }
  std::string iconName(std::int64_t index) override { return real_.iconName(index); }
  std::string typeName(const std::string& extension) override { return real_.typeName(extension); }

 private:
  platform::FileInfoSource& real_;
};

}  // namespace

class SelectionThreadsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { desktop_.install(); }

  void cleanupTestCase() { base::releaseEnvironment(); }

  // The user selects a row while a refresh pass is about to rewrite it: the pass writes the row
  // while the info panel is in the middle of showing it. Only the row lock may order the two.
  void selectingARowThatAPassIsRewriting() {
    platform::fake::FakeProcessSource processes;
    for (const auto& [id, name] :
         {std::pair{0u, "[System Process]"}, {41u, "first"}, {42u, "worker"}, {43u, "last"}}) {
      platform::fake::FakeProcess p;
      p.processId = id;
      p.exeFile = name;
      p.executablePath = id == 0 ? "" : std::string("/usr/bin/") + name;
      processes.add(p);
    }
    PausingFileInfo files(desktop_.files);
    ui::Backend backend{processes,      desktop_.registry,   desktop_.folders,
                        desktop_.clock, desktop_.fileSystem, files,
                        desktop_.load,  desktop_.windows,    desktop_.services};
    ui::MainWindow window(backend);
    QSignalSpy passes(&window, &ui::MainWindow::passEnded);
    window.show();
    QTRY_COMPARE(window.rows().size(), std::size_t{4});

    // Set after the first population, whose queries run on this thread: the next opens are the
    // refresh pass's, on the worker. It waits before the worker's row until the panel is showing
    // that row, and lets the panel go on once the worker has written it.
    Meeting atWorker;
    processes.setHook([&](platform::fake::FakeCall call, std::uint32_t id) {
      if (call != platform::fake::FakeCall::Open) return;
      if (id == 42 && !atWorker.reached()) {
        atWorker.arrive();
        files.inLookup.await();
      } else if (id == 43 && atWorker.reached()) {
        files.mayGoOn.arrive();
      }
    });
    QTRY_VERIFY_WITH_TIMEOUT(atWorker.reached(), 10000);

    files.armed = true;
    ui::ProcessListView* view = window.processList();
    view->selectionModel()->setCurrentIndex(
        view->model()->index(2, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QVERIFY(files.inLookup.reached() && files.mayGoOn.reached());
    QCOMPARE(window.infoPanel()->findChild<QLabel*>("name")->text(), QString("worker (worker)"));

    const qsizetype ended = passes.count();
    QTRY_VERIFY_WITH_TIMEOUT(passes.count() > ended, 10000);
    processes.setHook(nullptr);
    QCOMPARE(window.processList()->selectedRecord(), &window.rows().at(2));
    window.close();
  }

 private:
  testsupport::FakeDesktop desktop_;
};

QTEST_MAIN(SelectionThreadsTest)
#include "selection_threads_test.moc"
