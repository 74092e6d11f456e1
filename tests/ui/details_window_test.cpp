// SPDX-License-Identifier: MIT
#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <mutex>

#include <unistd.h>

#include "base/environment.h"
#include "base/text_catalogue.h"
#include "platform/fake/fake_file_info_source.h"
#include "platform/fake/fake_process_source.h"
#include "sampling/process_details.h"
#ifdef TM_TEST_LINUX_BACKEND
#include "platform/linux/linux_process_source.h"
#endif
#include "sampling/row_sort.h"
#include "sampling/row_texts.h"
#include "support/test_support.h"
#include "ui/details_commands.h"
#include "ui/details_window.h"
#include "ui/main_window.h"
#include "ui/process_list_view.h"
#include "ui/shipped_files.h"
#include "ui/ui_text.h"
#include "ui/window_fixture.h"

namespace {

using testsupport::WindowFixture;
using ui::Command;
using ui::uiText;

// The value beside the caption of text `id` on the General Information page; a null string
// when the page has no such row.
QString Value(const ui::DetailsWindow& details, const char* id) {
  // Rows are found by their caption in the first column, so the cases name them by text id and do
  // not depend on their order.
  const QTreeWidget* list = details.generalInformation();
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    if (list->topLevelItem(i)->text(0) == uiText(id)) return list->topLevelItem(i)->text(1);
  }
  return QString();
}

// The pointer leads into the list itself, so it is good only while no pass changes the rows: the
// callers hold the read lock or have the worker stopped.
const sampling::ProcessRecord* Row(sampling::ProcessList& rows, std::uint32_t id) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows.at(i).processId == id) return &rows.at(i);
  }
  return nullptr;
}

// Takes the read lock because it is polled while the worker writes rows. A row that is not there
// yet gives 0, like one whose memory is not yet sampled, so one wait covers both.
[[maybe_unused]] std::uint64_t memory(WindowFixture& f, std::uint32_t id) {
  const auto lock = f.rows().read();
  const sampling::ProcessRecord* row = Row(f.rows(), id);
  return row ? row->memUsage : 0;
}

// The machine's real processes, narrowed to this test and its children: the rows hold real
// records, and no pass samples anybody else's processes.
class OwnProcesses final : public platform::ProcessSource {
 public:
  // Keeps only a reference, so the real source must outlive this object.
  explicit OwnProcesses(platform::ProcessSource& real) : real_(real) {}

  std::optional<std::vector<platform::ProcessEntry>> snapshot() override {
    auto entries = real_.snapshot();
    if (entries) {
      // Keeps the test's own entry and those whose parent it is; processes further down are
      // dropped. A snapshot that failed is passed on as failed.
      const auto self = static_cast<std::uint32_t>(getpid());
      std::erase_if(*entries, [self](const platform::ProcessEntry& entry) {
        return entry.processId != self && entry.parentProcessId != self;
      });
    }
    return entries;
  }
  // Questions about a single process go to the real source unfiltered. Narrowing the snapshot is
  // enough, since the rows come from it.
  std::string executablePath(std::uint32_t id) override { return real_.executablePath(id); }
  std::unique_ptr<platform::ProcessHandle> open(std::uint32_t id) override {
    return real_.open(id);
  }
  std::string commandLine(std::uint32_t id) override { return real_.commandLine(id); }
  std::optional<std::vector<platform::ModuleEntry>> modules(std::uint32_t id) override {
    return real_.modules(id);
  }
  bool isService(std::uint32_t id) override { return real_.isService(id); }
  // The test never ends or renices anything; these refuse rather than reach the system.
  platform::ProcessActionResult terminate(const platform::ProcessIdentity&,
                                          platform::TerminateMode) override {
    return platform::ProcessActionResult::AccessDenied;
  }
  platform::ProcessActionResult setPriorityClass(const platform::ProcessIdentity&,
                                                 platform::PriorityClass) override {
    return platform::ProcessActionResult::AccessDenied;
  }
  platform::ProcessActionResult suspend(const platform::ProcessIdentity&) override {
    return platform::ProcessActionResult::AccessDenied;
  }
  platform::ProcessActionResult resume(const platform::ProcessIdentity&) override {
    return platform::ProcessActionResult::AccessDenied;
  }
  platform::ProcessStatus status(std::uint32_t id, std::uint32_t fields) override {
    return real_.status(id, fields);
  }
  bool isCritical(const platform::ProcessIdentity& p) override { return real_.isCritical(p); }
  // Answers yes without passing the request on, so the test does not ask the system for more
  // rights.
  bool requestInspectionRights() override { return true; }
  std::vector<platform::ProcessIdentity> ownLineage() override { return real_.ownLineage(); }

 private:
  platform::ProcessSource& real_;
};

}  // namespace

// Some cases make a DetailsWindow alone on the services of desktop_ and a row list filled by hand.
// The others make a main window with its worker and connect the details window through
// DetailsCommands; they wait until a pass has filled the rows, then stop the worker while they
// compare.
class DetailsWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { desktop_.install(); }

  // Runs while desktop_ still exists, as members are destroyed only after the last case.
  void cleanupTestCase() { base::releaseEnvironment(); }

  // Goes through showing, selecting a module, clicking, closing and showing again. The window is
  // one object throughout, so its page and the product text must outlast being hidden.
  void closingHidesAndAClickOnEitherListShowsTheSelectedModule() {
    platform::fake::FakeProcessSource processes;
    platform::fake::FakeProcess tool;
    tool.processId = 50;
    tool.exeFile = "tool";
    tool.executablePath = "/usr/bin/tool";
    // The first module is the program's own file. The window leaves it out of its list, which is
    // why item 0 below is libfoo.
    tool.modules = {{"/usr/bin/tool", 0x1000, 0x10, false},
                    {"/usr/lib/libfoo.so.1", 0x2000, 0x10, false}};
    processes.add(tool);
    platform::FileVersionInfo foo;
    foo.productName = "Foo";
    foo.fileDescription = "Foo library";
    // Only the library has version texts, so "Foo" in the label can have come from no other file.
    files_.setVersionInfo("/usr/lib/libfoo.so.1", foo);
    sampling::ProcessList rows;
    sampling::ProcessRecord& record = rows.append();
    record.processId = 50;
    record.exePath = "/usr/bin/tool";

    ui::DetailsWindow details(processes, files_, fileSystem_, clock_);
    QVERIFY(!details.isVisible());
    QCOMPARE(details.windowTitle(), QString("Details"));
    QCOMPARE(details.size(), QSize(569, 528));
    details.showProcess(50, rows);
    QVERIFY(details.isVisible());
    QCOMPARE(details.pages()->currentIndex(), 0);
    QCOMPARE(Value(details, "24036"), QString("50"));

    // A module selected on the second page, then a click on the first page's list.
    details.modules()->setCurrentItem(details.modules()->topLevelItem(0));
    QVERIFY(details.productLabel()->text().isEmpty());
    // The click goes to the viewport, the child widget that gets a list's mouse events. It lands
    // on the first page's list, yet shows the module selected on the second.
    QTest::mouseClick(details.generalInformation()->viewport(), Qt::LeftButton);
    QCOMPARE(details.productLabel()->text(), QString("Foo"));
    QCOMPARE(details.descriptionLabel()->text(), QString("Foo library"));

    // Leaves the second page open before closing, so that the later check tells a kept page from a
    // reset to 0.
    details.pages()->setCurrentIndex(1);
    details.closeButton()->click();
    QVERIFY(!details.isVisible());
    details.showProcess(50, rows);
    QVERIFY(details.isVisible());
    QCOMPARE(details.pages()->currentIndex(), 1);
    QCOMPARE(details.productLabel()->text(), QString("Foo"));  // kept across loads
    details.activateWindow();
    // The Escape key is meant for the active window, so the case waits until this one is.
    QVERIFY(QTest::qWaitForWindowActive(&details));
    QTest::keyClick(&details, Qt::Key_Escape);
    QVERIFY(!details.isVisible());
  }

  // The list and the details window group the digits of one figure by one rule: the user's
  // separator, as the clock gives it.
  void theListAndTheDetailsGroupDigitsAlike() {
    struct Case {
      const char* separator;
      const char* list;
      const char* details;
    };
    // All rows show 12345678 bytes: divided by 1024 that is 12056 KB, divided by 1048576 it is
    // 11.8 MiB. The separators include none at all and a narrow no-break space, which takes
    // several bytes in UTF-8.
    const Case cases[] = {{",", "12,056 KB", "11.8 MiB (12,345,678 bytes)"},
                          {".", "12.056 KB", "11.8 MiB (12.345.678 bytes)"},
                          {"", "12056 KB", "11.8 MiB (12345678 bytes)"},
                          {"\u202f", "12\u202f056 KB", "11.8 MiB (12\u202f345\u202f678 bytes)"}};
    for (const Case& c : cases) {
      WindowFixture f;
      testsupport::FakeDesktop& d = f.desktop;
      // Set before the window is made, so that no text is built with another separator first.
      d.clock.setThousandsSeparator(c.separator);
      platform::fake::FakeProcess tool;
      tool.processId = 60;
      tool.exeFile = "tool";
      tool.executablePath = "/usr/bin/tool";
      f.processes.add(tool);
      f.processes.setWorkingSet(60, 12345678);
      ui::MainWindow& window = f.window();
      // Closes the window on each way out, also when a check fails.
      const auto closeWindow = qScopeGuard([&window] { window.close(); });
      // The main window is the parent and deletes the details window, so no delete follows here.
      auto* details = new ui::DetailsWindow(f.processes, d.files, d.fileSystem, d.clock, &window);
      new ui::DetailsCommands(window, *details);
      window.show();
      // The size reaches the row only through a pass of the worker, so the case polls for it, for
      // at most ten seconds.
      QTRY_VERIFY_WITH_TIMEOUT(memory(f, 60) == 12345678, 10000);
      // The worker is stopped so that the list and the details are read from the same state of the
      // row. A check that fails in here leaves only the lambda, not the whole case.
      window.withWorkerStopped([&] {
        f.select(60);
        const QAbstractItemModel* model = window.processList()->model();
        // The fixture has a single process, so its row is at index 0.
        QCOMPARE(model->index(0, sampling::kColumnMemUsage).data().toString(), QString(c.list));
        window.command(Command::ShowDetails).trigger();
        QCOMPARE(Value(*details, "24042"), QString(c.details));
      });
    }
  }

  // A module's path shows its direction controls as markers; selecting it still reads the file
  // by its real path.
  void modulePathsShowTheirDirectionControls() {
    // U+202E turns the direction of the text after it, so shown raw the name would read
    // differently from what it is.
    const std::string path = "/usr/lib/zz\u202Eos.so";
    platform::fake::FakeProcessSource processes;
    platform::fake::FakeProcess tool;
    tool.processId = 51;
    tool.exeFile = "tool";
    tool.executablePath = "/usr/bin/tool";
    tool.modules = {{"/usr/bin/tool", 0x1000, 0x10, false}, {path, 0x2000, 0x10, false}};
    processes.add(tool);
    platform::FileVersionInfo info;
    info.productName = "Reversed <i>name</i> \u202Eok";
    // Registered under the real path. If the window looked the file up by the text it shows, it
    // would find no product name.
    files_.setVersionInfo(path, info);
    sampling::ProcessList rows;
    rows.append().processId = 51;

    ui::DetailsWindow details(processes, files_, fileSystem_, clock_);
    details.showProcess(51, rows);
    QTreeWidgetItem* module = details.modules()->topLevelItem(0);
    QVERIFY(module);
    // The control appears as its code point between single angle quotes, in the name column and in
    // the path column alike.
    QCOMPARE(module->text(0), QString::fromUtf8("zz\u2039U+202E\u203Aos.so"));
    QCOMPARE(module->text(1), QString::fromUtf8("/usr/lib/zz\u2039U+202E\u203Aos.so"));
    details.modules()->setCurrentItem(module);
    QTest::mouseClick(details.modules()->viewport(), Qt::LeftButton);
    // The same marking applies to version texts, since they too come from a file, and the text in
    // the label proves that the real path was used.
    QCOMPARE(details.productLabel()->text(),
             QString::fromUtf8("Reversed <i>name</i> \u2039U+202E\u203Aok"));
    // Plain text keeps the <i> tags visible as typed instead of making the name italic.
    QCOMPARE(details.productLabel()->textFormat(), Qt::PlainText);
  }

#ifdef TM_TEST_LINUX_BACKEND
  // Starts two real children and compares the details of the first with its row and with /proc. It
  // then checks that the window follows the selection while it is visible and stays on its process
  // while it is hidden.
  void showsARealChildAndFollowsTheSelection() {
    testsupport::TempDir dir;
    // The unique name keeps the child apart from any other sleep that runs on the machine.
    testsupport::ChildProcess first(dir, "/bin/sleep", testsupport::uniqueName("tmdetails"),
                                    {"3600"});
    testsupport::ChildProcess second(dir, "/bin/sleep", testsupport::uniqueName("tmdetails"),
                                     {"3600"});
    QVERIFY(first.waitUntilRunning());
    QVERIFY(second.waitUntilRunning());
    const auto firstId = static_cast<std::uint32_t>(first.pid());
    const auto secondId = static_cast<std::uint32_t>(second.pid());

    platform::linuxos::LinuxProcessSource real;
    // Declared before the fixture, which is given its address, so it is destroyed after the
    // fixture.
    OwnProcesses processes(real);
    WindowFixture f({.processes = &processes});
    testsupport::FakeDesktop& d = f.desktop;
    ui::MainWindow& window = f.window();
    const auto closeWindow = qScopeGuard([&window] { window.close(); });
    auto* details = new ui::DetailsWindow(processes, d.files, d.fileSystem, d.clock, &window);
    new ui::DetailsCommands(window, *details);
    QVERIFY(window.command(Command::ShowDetails).isEnabled());
    QVERIFY(!details->isVisible());
    window.show();
    // Memory comes with the first refresh pass after the population.
    QTRY_VERIFY_WITH_TIMEOUT(memory(f, firstId) > 0 && memory(f, secondId) > 0, 30000);

    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QString name = QFileInfo(QString::fromStdString(first.executable())).fileName();
    // No refresh pass writes the rows while the details are compared with them.
    window.withWorkerStopped([&] {
      f.select(firstId);
      QVERIFY(!details->isVisible());  // a hidden window does not follow the selection
      window.command(Command::ShowDetails).trigger();
      QVERIFY(details->isVisible());
      QCOMPARE(Value(*details, "24036"), QString::number(firstId));
      QCOMPARE(Value(*details, "24037"), name);
      QCOMPARE(Value(*details, "24038"), QString("3600"));
      QCOMPARE(Value(*details, "24039"), QString::fromStdString(dir.path()) + "/");
      QCOMPARE(Value(*details, "24040"), QString("1"));
      const sampling::ProcessRecord* row = Row(f.rows(), firstId);
      QCOMPARE(Value(*details, "24041"),
               QString::fromStdString(sampling::priorityCaption(row->priorityBase)));
      // The scaled size, then the exact count: "1.6 MiB (1,683,456 bytes)".
      QString memory = Value(*details, "24042");
      QVERIFY2(memory.endsWith(" bytes)"), qPrintable(memory));
      // " bytes)" has 7 characters. With them cut off and the text up to the bracket dropped, "1.6
      // MiB (1,683,456 bytes)" leaves "1,683,456", which without separators equals the row's
      // number.
      memory.chop(7);
      memory = memory.mid(memory.indexOf('(') + 1);
      const QString separator = QString::fromStdString(d.clock.thousandsSeparator());
      // Below 1000 there is nothing to group, so a separator is expected only from there on.
      if (row->memUsage >= 1000) QVERIFY(memory.contains(separator));
      QCOMPARE(memory.remove(separator), QString::number(row->memUsage));
      QCOMPARE(Value(*details, "24044"), self + "(" + self + ")");

      const QTreeWidget* modules = details->modules();
      QCOMPARE(modules->columnCount(), 4);
      // Each module where the process maps it: the first address of its file's mappings, and
      // the bytes from there to the end of the last one.
      const auto mappedAt = [firstId](const QString& path) {
        std::ifstream maps("/proc/" + std::to_string(firstId) + "/maps");
        std::uint64_t low = UINT64_MAX;
        std::uint64_t high = 0;
        for (std::string line; std::getline(maps, line);) {
          // The space before the path keeps out files whose longer path merely ends the same way.
          if (!QString::fromStdString(line).endsWith(" " + path)) continue;
          // A line starts with the range in hexadecimal, low-high. The second number is read up to
          // the space that follows it.
          const std::size_t dash = line.find('-');
          low = std::min<std::uint64_t>(low, std::stoull(line.substr(0, dash), nullptr, 16));
          high = std::max<std::uint64_t>(high, std::stoull(line.substr(dash + 1), nullptr, 16));
        }
        // The span runs from the lowest start to the highest end and so includes any gap between
        // the mappings.
        return std::pair{low, high - low};
      };
      bool libc = false;
      for (int i = 0; i < modules->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = modules->topLevelItem(i);
        QCOMPARE(item->text(0), QFileInfo(item->text(1)).fileName());
        // The program's own file must not be listed among its modules.
        QVERIFY(item->text(1) != QString::fromStdString(first.executable()));
        // Accepts both usual names of the C library's file, such as libc.so.6 and libc-2.31.so.
        const bool isLibc =
            item->text(0).startsWith("libc.so") || item->text(0).startsWith("libc-");
        libc = libc || isLibc;
        QVERIFY2(item->text(2).startsWith("0x"), qPrintable(item->text(2)));
        QVERIFY2(item->text(3).endsWith(" bytes)"), qPrintable(item->text(3)));
        // For the other modules the form of the texts is enough; address and size are compared for
        // the C library only.
        if (!isLibc) continue;
        const auto [base, size] = mappedAt(item->text(1));
        // Drops the "0x" and reads the rest as hexadecimal.
        QCOMPARE(item->text(2).mid(2).toULongLong(nullptr, 16), base);
        const std::string exact = sampling::groupedNumber(size, d.clock.thousandsSeparator());
        QVERIFY2(item->text(3).contains("(" + QString::fromStdString(exact) + " bytes)"),
                 qPrintable(item->text(3)));
      }
      // Without this the comparison above could pass by not having run at all.
      QVERIFY(libc);

      // While it is visible, the window follows the selection.
      f.select(secondId);
      QCOMPARE(details->shownProcessId(), secondId);
      QCOMPARE(Value(*details, "24036"), QString::number(secondId));

      details->close();
      QVERIFY(!details->isVisible());
      // The window is hidden now, so it must stay on the second child; showing it again then loads
      // the current selection.
      f.select(firstId);
      QCOMPARE(details->shownProcessId(), secondId);
      window.command(Command::ShowDetails).trigger();
      QCOMPARE(Value(*details, "24036"), QString::number(firstId));
    });
  }
#endif

 private:
  // The services of the cases that make the details window alone, without a main window.
  testsupport::FakeDesktop desktop_;
  // Short names for parts of desktop_, which must be declared above them to be constructed first.
  platform::fake::FakeClock& clock_ = desktop_.clock;
  platform::fake::FakeFileSystem& fileSystem_ = desktop_.fileSystem;
  platform::fake::FakeFileInfoSource& files_ = desktop_.files;
};

// Provides main() with the application object the windows need.
QTEST_MAIN(DetailsWindowTest)
#include "details_window_test.moc"
