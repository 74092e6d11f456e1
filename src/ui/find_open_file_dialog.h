// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/process_source.h"
#include "sampling/held_file_search.h"
#include "ui/qt_ui_dispatcher.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace ui {

/// Find Open File or Module: a file name or a piece of a path, and every process that holds a
/// matching open file, mapped file or loaded module (`sampling::searchHeldFiles`), with the
/// process's name, id, the kind and the whole path. From a result, Select in List selects the
/// process in the main window's list and End Process ends it (both through the handlers the
/// commands give).
///
/// The search runs on a worker thread of the dialog, never on the window's thread; its results
/// come over in batches through the tool's synchronous hand-overs (`base::HandOverQueue` behind a
/// `QtUiDispatcher`), so they appear while it runs. A new search, Stop, closing the dialog and
/// destroying it stop the running search and wait for its worker, serving its hand-overs
/// meanwhile, so the two never wait for each other.
///
/// Object names: `findText`, `searchButton`, `stopButton`, `resultList`, `searchStatus`,
/// `selectButton`, `endButton`, `closeButton`.
///
/// Thread: user-interface thread only.
class FindOpenFileDialog final : public QDialog {
  Q_OBJECT
 public:
  using ResultHandler = std::function<void(const sampling::FoundFile&)>;

  FindOpenFileDialog(platform::ProcessSource& processes, QWidget* parent = nullptr);
  ~FindOpenFileDialog() override;

  void setSelectHandler(ResultHandler handler) { selectHandler_ = std::move(handler); }
  void setEndHandler(ResultHandler handler) { endHandler_ = std::move(handler); }

  /// Starts a search for the text of the field (nothing for an empty one).
  void startSearch();
  /// Stops the running search and waits for its worker.
  void stopSearch();
  bool searching() const { return worker_.joinable(); }
  /// Serves the hand-overs until the running search has ended, for at most `timeoutMs`; true
  /// when it ended.
  bool waitForSearch(int timeoutMs);

  const std::vector<sampling::FoundFile>& results() const { return results_; }
  QLineEdit* findText() const { return findText_; }
  QTreeWidget* resultList() const { return resultList_; }
  QLabel* statusLabel() const { return status_; }
  QPushButton* selectButton() const { return selectButton_; }
  QPushButton* endButton() const { return endButton_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void addResults(std::vector<sampling::FoundFile> batch);
  void searchEnded(const sampling::SearchSummary& summary);
  void joinWorker();
  void updateButtons();
  const sampling::FoundFile* selectedResult() const;

  platform::ProcessSource& processes_;
  QtUiDispatcher dispatcher_;
  QLineEdit* findText_ = nullptr;
  QPushButton* searchButton_ = nullptr;
  QPushButton* stopButton_ = nullptr;
  QTreeWidget* resultList_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* selectButton_ = nullptr;
  QPushButton* endButton_ = nullptr;
  QPushButton* closeButton_ = nullptr;
  ResultHandler selectHandler_;
  ResultHandler endHandler_;

  std::vector<sampling::FoundFile> results_;
  std::atomic<bool> stop_{false};
  /// Set by the worker's last hand-over, on this thread.
  bool ended_ = true;
  std::thread worker_;
};

}  // namespace ui
