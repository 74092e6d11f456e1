// SPDX-License-Identifier: MIT
// The main window over the fake backend, with the rows a test gives it, recording what it asks
// and tells: where the user-interface tests start from.
#pragma once

#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "base/environment.h"
#include "knowledge/name_lists.h"
#include "platform/fake/fake_process_source.h"
#include "sampling/process_list.h"
#include "ui/backend.h"
#include "ui/main_window.h"
#include "ui/shipped_files.h"

namespace testsupport {

/// A process of the fake table as most tests script it: its program in /usr/bin, started ten
/// minutes before `kNow` (and `id` file-time units more, so that every id has its own start).
platform::fake::FakeProcess fakeProcess(std::uint32_t id, const std::string& exe);

/// How a `WindowFixture` is made, when not as most tests need it.
struct WindowOptions {
  /// Where the tool runs from; the shipped files lie beside it.
  std::string executable = kToolExecutable;
  /// The processes the window lists instead of the fixture's fake table: the real backend's, for
  /// the cases that act on children the test started.
  platform::ProcessSource* processes = nullptr;
};

/// A main window over the fake backend with the rows a test gives it, recording its questions
/// and messages.
///
/// It owns every fake service (`desktop`, `processes`), the program-wide record built from them,
/// and the window. The record is installed while the fixture lives; one that was
/// installed before (a test class's own) is put back when it goes.
///
/// The window is made on the first call of `window()`, or of anything that needs it (`rows`,
/// `addRow`, `rowOf`, `select`), so that a test scripts the services and the settings first.
/// The fixture never shows it: a window that is not shown runs no passes, and rows added with
/// `addRow` stay as they were added. A test that shows it gets the passes of the real window.
///
/// Every question the window asks is recorded in `questions` and answered with the next of
/// `answerNext`, else with the standing answer of `answer` (No until a test sets it); every
/// message it shows is recorded in `messages`. No box is shown unless a test takes the handlers
/// away (`window().setQuestionHandler(nullptr)`).
class WindowFixture {
 public:
  explicit WindowFixture(WindowOptions options = {});
  ~WindowFixture();
  WindowFixture(const WindowFixture&) = delete;
  WindowFixture& operator=(const WindowFixture&) = delete;

  /// Every fake service but the processes.
  FakeDesktop desktop;
  /// The scripted process table, unless `WindowOptions::processes` named another source.
  platform::fake::FakeProcessSource processes;
  /// What the window is made over.
  ui::Backend backend;
  /// What the window asked and told, in order.
  QStringList questions;
  QStringList messages;

  ui::MainWindow& window();
  /// The window's name lists (the blocked names), which its monitor owns.
  knowledge::SharedNameLists& lists() { return window().lists(); }
  /// The window's rows.
  sampling::ProcessList& rows();

  /// Appends the row that a pass would have made for `p`, named `name` (the file name when
  /// empty), to a window that runs no passes; the fake table is left as it is.
  sampling::ProcessRecord& addRow(const platform::fake::FakeProcess& p,
                                  const std::string& name = {});
  /// The row of `processId` in the list's order, -1 when it has none. Takes the row lock.
  int rowOf(std::uint32_t processId);
  /// Makes the row of `processId` the only selected one; true when the list then has a selected
  /// row. For the flat list (not the tree view).
  bool select(std::uint32_t processId);
  /// What the fake table carried out on request (`FakeProcessSource::actions`).
  std::vector<platform::fake::FakeAction> actions() const { return processes.actions(); }

  /// Answers every later question with `yes` once the answers of `answerNext` are used up.
  void answer(bool yes) { standingAnswer_ = yes; }
  /// Answers the next questions with `answers`, one each, in order.
  void answerNext(std::initializer_list<bool> answers);
  /// Runs `action` while each question is open, before it is answered: what happens meanwhile
  /// (the process ends, its id passes on).
  void whileAsking(std::function<void(const QString&)> action) { whileAsking_ = std::move(action); }

 private:
  std::unique_ptr<base::Environment> replacedEnvironment_;
  bool standingAnswer_ = false;
  std::deque<bool> nextAnswers_;
  std::function<void(const QString&)> whileAsking_;
  std::unique_ptr<ui::MainWindow> window_;
};

}  // namespace testsupport
