// SPDX-License-Identifier: MIT
#include "ui/window_fixture.h"

#include <QItemSelectionModel>

#include <mutex>

#include "ui/process_list_view.h"

namespace testsupport {

// Builds a main window over scripted fake services, fills its rows by hand and captures its
// dialogs. The constructor wires the services into the backend and installs the program-wide
// record; the window itself is created at the first `window()` call, which `rows`, `addRow`,
// `rowOf` and `select` all go through. Its handlers write to the fixture's lists and read its
// answer queue, and the destructor undoes the setup in reverse.
platform::fake::FakeProcess fakeProcess(std::uint32_t id, const std::string& exe) {
  platform::fake::FakeProcess p;
  p.processId = id;
  p.exeFile = exe;
  p.executablePath = "/usr/bin/" + exe;
  p.creationTime = kNow - 600 * kSecond + id;
  return p;
}

namespace {

// The installed record, copied before the fixture installs its own.
std::unique_ptr<base::Environment> copyOfInstalledEnvironment() {
  if (!base::hasEnvironment()) return nullptr;
  return std::make_unique<base::Environment>(base::currentEnvironment());
}

}  // namespace

// The copy is taken in the initializer list because the body's `install` replaces the record.
WindowFixture::WindowFixture(WindowOptions options)
    : backend{options.processes ? *options.processes : processes,
              desktop.registry,
              desktop.folders,
              desktop.clock,
              desktop.fileSystem,
              desktop.files,
              desktop.load,
              desktop.windows,
              desktop.services},
      replacedEnvironment_(copyOfInstalledEnvironment()) {
  desktop.install(options.executable);
}

WindowFixture::~WindowFixture() {
  // The window goes first, while the record it ran under is still installed; left to member
  // destruction, it would outlive the swap below.
  window_.reset();
  if (replacedEnvironment_) {
    base::installEnvironment(std::move(replacedEnvironment_));
  } else {
    base::releaseEnvironment();
  }
}

ui::MainWindow& WindowFixture::window() {
  if (!window_) {
    window_ = std::make_unique<ui::MainWindow>(backend);
    window_->setQuestionHandler([this](const QString& question) {
      questions << question;
      // Runs before the queue is read, so the action can still change this question's answer
      // through `answerNext` or `answer`.
      if (whileAsking_) whileAsking_(question);
      // After `answerNext({true, false})`, two questions get Yes and No, and the third gets the
      // standing answer.
      if (nextAnswers_.empty()) return standingAnswer_;
      const bool yes = nextAnswers_.front();
      nextAnswers_.pop_front();
      return yes;
    });
    window_->setMessageHandler([this](const QString& message) { messages << message; });
  }
  return *window_;
}

// The one place that knows where the window keeps its rows.
sampling::ProcessList& WindowFixture::rows() { return window().rows(); }

sampling::ProcessRecord& WindowFixture::addRow(const platform::fake::FakeProcess& p,
                                               const std::string& name) {
  sampling::ProcessRecord& row = rows().append();
  row.processId = p.processId;
  row.parentProcessId = p.parentProcessId;
  row.creationTime = p.creationTime;
  row.exeName = p.exeFile;
  row.exePath = p.executablePath;
  row.programName = row.exeName;
  row.programPath = row.exePath;
  // `name` changes only this field; `exeName` and `programName` keep the file name.
  row.name = name.empty() ? p.exeFile : name;
  row.priorityBase = p.priorityBase;
  row.state = p.state;
  return row;
}

// The lock ends on return, so the index holds only until the list changes.
int WindowFixture::rowOf(std::uint32_t processId) {
  sampling::ProcessList& list = rows();
  const auto lock = list.read();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list.at(i).processId == processId) return static_cast<int>(i);
  }
  return -1;
}

bool WindowFixture::select(std::uint32_t processId) {
  const int row = rowOf(processId);
  if (row < 0) return false;
  ui::ProcessListView* view = window().processList();
  // The list position serves as the model row, so both must share one order.
  view->selectionModel()->setCurrentIndex(
      view->model()->index(row, 0),
      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  return view->selectedRecord() != nullptr;
}

// Adds behind answers still waiting; it doesn't replace them.
void WindowFixture::answerNext(std::initializer_list<bool> answers) {
  nextAnswers_.insert(nextAnswers_.end(), answers.begin(), answers.end());
}

}  // namespace testsupport
