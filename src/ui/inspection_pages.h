// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "platform/clock.h"
#include "platform/process_inspection.h"
#include "platform/process_source.h"

class QLabel;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QWidget;

namespace ui {

/// The details window's pages that look into a process: Threads, Open Files, Connections,
/// Environment and Memory, through the process source's `ProcessInspection`.
///
/// Each page is a message line above a list: the message says plainly why the list is empty when
/// the system refused the look ("Only the owner or an administrator can see the open files of
/// this process"), cannot tell it on this system, or the process has ended; it is hidden while the
/// list shows what was read. A refresh reads only the page on screen (the looks cost reads per
/// descriptor, per thread, a walk of page tables), in place, so that the selection and the
/// scrolling stay. The process is named by its id and creation time: when the id names another
/// process (it was reused), the pages say that the process has ended.
///
/// Environment: values of names that `base::looksSecret` flags are hidden until the user asks,
/// with a Show button on their row or Show All Values for all of them; what was shown stays shown
/// for that process until another one is loaded. Nothing of the environment is logged.
///
/// Threads: the processor share of each thread over the time since the last refresh, in percent
/// of the machine's capacity (all its processors), as the list's CPU column.
///
/// Object names: `threadsPage`, `threadList`, `openFilesPage`, `openFileList`, `connectionsPage`,
/// `connectionList`, `environmentPage`, `environmentList`, `showAllValues`, `memoryPage`,
/// `memoryFigures`, `mappingList`; each page's message line `<page>Message`.
///
/// Thread: user-interface thread only.
class InspectionPages final : public QObject {
  Q_OBJECT
 public:
  /// How many of the largest mappings the Memory page lists.
  static constexpr std::size_t kLargestMappings = 20;

  InspectionPages(platform::ProcessSource& processes, platform::Clock& clock, QTabWidget& pages);

  /// Sets the captions from the catalogue.
  void setCaptions();
  /// Shows `processId`, created at `creationTime` (0: unknown, not compared), from now on; the
  /// page on screen is read at once.
  void load(std::uint32_t processId, std::uint64_t creationTime);
  /// Reads the page on screen again (nothing when none of these pages is on screen).
  void refresh();
  /// Reads every page again (tests, and a look at all of them).
  void refreshAll();

  QWidget* threadsPage() const { return threadsPage_; }
  QTreeWidget* threadList() const { return threadList_; }
  QTreeWidget* openFileList() const { return openFileList_; }
  QTreeWidget* connectionList() const { return connectionList_; }
  QTreeWidget* environmentList() const { return environmentList_; }
  QTreeWidget* memoryFigures() const { return memoryFigures_; }
  QTreeWidget* mappingList() const { return mappingList_; }
  QPushButton* showAllValuesButton() const { return showAllValues_; }
  /// The message line of the page of `list` (one of the lists above).
  QLabel* messageOf(QTreeWidget* list) const;

 private:
  enum class Look { Threads, OpenFiles, Connections, Environment, Memory };

  QWidget* makePage(const char* name, QTreeWidget*& list, const char* listName, int columns);
  void refreshPage(QWidget* page);
  /// The message for `status` on the page `look`; empty for `Done`. A process whose id now names
  /// another process counts as ended.
  QString messageFor(Look look, platform::InspectionStatus status) const;
  /// `Gone` when the id now names another process than the one loaded; else `Done`.
  platform::InspectionStatus identityStatus() const;
  void showMessage(QTreeWidget* list, const QString& message);
  void fillThreads();
  void fillOpenFiles();
  void fillConnections();
  void fillEnvironment();
  void fillMemory();
  void reveal(const std::string& name);
  void revealAll();
  QString bytesText(std::uint64_t bytes) const;
  QString figureText(const std::optional<std::uint64_t>& bytes) const;

  platform::ProcessSource& processes_;
  platform::Clock& clock_;
  QTabWidget& pages_;
  std::uint32_t processId_ = 0;
  std::uint64_t creationTime_ = 0;
  bool loaded_ = false;

  QWidget* threadsPage_ = nullptr;
  QTreeWidget* threadList_ = nullptr;
  QWidget* openFilesPage_ = nullptr;
  QTreeWidget* openFileList_ = nullptr;
  QWidget* connectionsPage_ = nullptr;
  QTreeWidget* connectionList_ = nullptr;
  QWidget* environmentPage_ = nullptr;
  QTreeWidget* environmentList_ = nullptr;
  QPushButton* showAllValues_ = nullptr;
  QWidget* memoryPage_ = nullptr;
  QTreeWidget* memoryFigures_ = nullptr;
  QTreeWidget* mappingList_ = nullptr;

  /// Processor time of each thread at the last reading, for the shares.
  std::map<std::uint32_t, std::uint64_t> threadTimes_;
  std::chrono::steady_clock::time_point threadsReadAt_;
  /// The environment's names whose values the user asked to see, for the loaded process.
  std::set<std::string> revealed_;
  bool revealAll_ = false;
};

}  // namespace ui
