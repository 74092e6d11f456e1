// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QWidget>

#include <cstdint>

#include "platform/clock.h"
#include "platform/file_info_source.h"
#include "platform/file_system.h"
#include "platform/process_source.h"
#include "sampling/process_list.h"

class QFrame;
class QLabel;
class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace ui {

class InspectionPages;

/// The details window: one process in depth. The General Information page shows the process's
/// data from its row and its parent's and the version information of its executable; the
/// Modules used page lists the modules loaded into it (its executable left out), and a click on
/// either list shows the selected module's product and description under the module list.
///
/// There is one for the whole run: created hidden at start-up (with the main window as parent,
/// so it stays above it and goes with it), shown without modality, hidden when closed. A load
/// replaces both lists; nothing refreshes on its own. The pages that look into the process
/// (Threads, Open Files, Connections, Environment, Memory: `InspectionPages`) follow after them;
/// `refreshInspection` reads the one on screen again, as the details commands do after each pass
/// of the list.
///
/// The controls carry their roles as object names (`pages`,
/// `generalPage`, `generalList`, `modulesPage`, `moduleList`, `modulePanel`, `moduleName`,
/// `moduleDescription`, `closeButton`).
///
/// Thread: user-interface thread only. Texts come from the program-wide catalogue, which must be
/// installed before the window is built.
class DetailsWindow final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kClientWidth = 569;
  static constexpr int kClientHeight = 528;

  DetailsWindow(platform::ProcessSource& processes, platform::FileInfoSource& files,
                platform::FileSystem& fileSystem, platform::Clock& clock,
                QWidget* parent = nullptr);

  /// Loads the process `processId` of `rows` and shows the window: centred over its parent when
  /// it was hidden, where it is when it was visible. `rows` must outlive the window's use of it
  /// (the next load replaces it).
  void showProcess(std::uint32_t processId, sampling::ProcessList& rows);

  /// Loads without showing: both pages are filled afresh.
  void loadProcess(std::uint32_t processId, sampling::ProcessList& rows);

  std::uint32_t shownProcessId() const { return ShownProcessID_; }

  /// Reads the page on screen again when it is one of the inspection pages.
  void refreshInspection();
  InspectionPages* inspectionPages() const { return inspection_; }

  QTabWidget* pages() const { return pages_; }
  QTreeWidget* generalInformation() const { return generalList_; }
  QTreeWidget* modules() const { return moduleList_; }
  QLabel* productLabel() const { return moduleName_; }
  QLabel* descriptionLabel() const { return moduleDescription_; }
  QPushButton* closeButton() const { return closeButton_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void createControls();
  void fillModules();
  void fillGeneralInformation();
  void showSelectedModule();
  QTreeWidget* addList(QWidget* page, const char* name, const char* firstColumnId,
                       const char* secondColumnId);

  platform::ProcessSource& processes_;
  platform::FileInfoSource& files_;
  platform::FileSystem& fileSystem_;
  platform::Clock& clock_;

  std::uint32_t ShownProcessID_ = 0;
  sampling::ProcessList* sourceList_ = nullptr;

  QTabWidget* pages_ = nullptr;
  QWidget* generalPage_ = nullptr;
  QTreeWidget* generalList_ = nullptr;
  QWidget* modulesPage_ = nullptr;
  QTreeWidget* moduleList_ = nullptr;
  QFrame* modulePanel_ = nullptr;
  QLabel* moduleName_ = nullptr;
  QLabel* moduleDescription_ = nullptr;
  QPushButton* closeButton_ = nullptr;
  InspectionPages* inspection_ = nullptr;
  QIcon processPicture_;
  QIcon filePicture_;
  bool placed_ = false;
};

}  // namespace ui
