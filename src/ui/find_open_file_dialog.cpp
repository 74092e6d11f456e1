// SPDX-License-Identifier: MIT
#include "ui/find_open_file_dialog.h"
#include "base/text_ids.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <exception>
#include <iostream>
#include <utility>

#include "ui/action_messages.h"
#include "ui/outside_text.h"
#include "ui/ui_text.h"

namespace ui {

namespace {

// Where column 0 of a row keeps its index in `results_`: written by `addResults`, read by
// `selectedResult`.
constexpr int kResultRole = Qt::UserRole + 1;

const char* kindTextId(platform::HeldFileKind kind) {
  switch (kind) {
    case platform::HeldFileKind::OpenFile:
      return base::kTextKindOpenFile;
    case platform::HeldFileKind::MappedFile:
      return base::kTextKindMappedFile;
    case platform::HeldFileKind::Module:
      return base::kTextKindModule;
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new kind is not handled.
  return base::kTextKindOpenFile;
}

}  // namespace

FindOpenFileDialog::FindOpenFileDialog(platform::ProcessSource& processes, QWidget* parent)
    : QDialog(parent), processes_(processes), dispatcher_(this) {
  setObjectName("findOpenFileDialog");
  // Closing this dialog must not count as closing the application's last window.
  setAttribute(Qt::WA_QuitOnClose, false);
  setWindowTitle(plainUiText(base::kTextFindOpenFileTitle));
  resize(720, 440);

  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(plainUiText(base::kTextFindOpenFileLabel), this);
  layout->addWidget(label);
  auto* searchRow = new QHBoxLayout;
  findText_ = new QLineEdit(this);
  findText_->setObjectName("findText");
  // A mnemonic in the label's text moves the focus to the field.
  label->setBuddy(findText_);
  searchButton_ = new QPushButton(plainUiText(base::kTextSearch), this);
  searchButton_->setObjectName("searchButton");
  searchButton_->setDefault(true);
  stopButton_ = new QPushButton(plainUiText(base::kTextStopSearch), this);
  stopButton_->setObjectName("stopButton");
  searchRow->addWidget(findText_, 1);
  searchRow->addWidget(searchButton_);
  searchRow->addWidget(stopButton_);
  layout->addLayout(searchRow);

  resultList_ = new QTreeWidget(this);
  resultList_->setObjectName("resultList");
  resultList_->setColumnCount(4);
  resultList_->setHeaderLabels(
      {plainUiText(base::kTextProcessColumn), plainUiText(base::kTextColumnPid),
       plainUiText(base::kTextKindColumn), plainUiText(base::kTextPathColumn)});
  resultList_->setRootIsDecorated(false);
  // Lets the view measure one row instead of all of them, which matters for long result lists.
  resultList_->setUniformRowHeights(true);
  resultList_->setAllColumnsShowFocus(true);
  resultList_->setSelectionMode(QAbstractItemView::SingleSelection);
  // The path is the last column and takes the width the fixed ones leave.
  resultList_->header()->setStretchLastSection(true);
  resultList_->setColumnWidth(0, 140);
  resultList_->setColumnWidth(1, 60);
  resultList_->setColumnWidth(2, 90);
  layout->addWidget(resultList_, 1);

  status_ = new QLabel(this);
  status_->setObjectName("searchStatus");
  status_->setTextFormat(Qt::PlainText);
  status_->setWordWrap(true);
  layout->addWidget(status_);

  auto* buttons = new QHBoxLayout;
  selectButton_ = new QPushButton(plainUiText(base::kTextSelectInList), this);
  selectButton_->setObjectName("selectButton");
  endButton_ = new QPushButton(plainUiText(base::kTextEndProcess), this);
  endButton_->setObjectName("endButton");
  closeButton_ = new QPushButton(plainUiText(base::kTextClose), this);
  closeButton_->setObjectName("closeButton");
  buttons->addWidget(selectButton_);
  buttons->addWidget(endButton_);
  buttons->addStretch(1);
  buttons->addWidget(closeButton_);
  layout->addLayout(buttons);

  connect(searchButton_, &QPushButton::clicked, this, &FindOpenFileDialog::startSearch);
  connect(findText_, &QLineEdit::returnPressed, this, &FindOpenFileDialog::startSearch);
  connect(stopButton_, &QPushButton::clicked, this, &FindOpenFileDialog::stopSearch);
  connect(closeButton_, &QPushButton::clicked, this, &QWidget::close);
  connect(resultList_, &QTreeWidget::itemSelectionChanged, this,
          &FindOpenFileDialog::updateButtons);
  connect(resultList_, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (const auto* found = selectedResult(); found && selectHandler_) selectHandler_(*found);
  });
  connect(selectButton_, &QPushButton::clicked, this, [this] {
    if (const auto* found = selectedResult(); found && selectHandler_) selectHandler_(*found);
  });
  connect(endButton_, &QPushButton::clicked, this, [this] {
    // A copy: the handler's question lets hand-overs run, which may add results.
    if (const auto* found = selectedResult(); found && endHandler_) {
      const sampling::FoundFile chosen = *found;
      endHandler_(chosen);
    }
  });
  // With no row selected and `ended_` still true, Select, End and Stop start disabled.
  updateButtons();
}

// The worker uses this object's members, and destroying a joinable std::thread terminates the
// program. The widgets still exist here, as `joinWorker` needs for its button update.
FindOpenFileDialog::~FindOpenFileDialog() { stopSearch(); }

void FindOpenFileDialog::startSearch() {
  // The old worker must be joined before its results are cleared and `worker_` is assigned, since
  // assigning over a joinable thread terminates. This comes before the test for an empty text, so
  // that case also stops a running search.
  stopSearch();
  const std::string fragment = findText_->text().toStdString();
  if (fragment.empty()) return;
  // Rows refer to `results_` by index, so both are emptied together.
  resultList_->clear();
  results_.clear();
  // `stopSearch` has just left this true, and the new search would start out stopped. Both flags
  // are set before the thread exists, so it cannot race with them.
  stop_ = false;
  ended_ = false;
  status_->setText(uiText(base::kTextSearching, "0"));
  updateButtons();
  platform::UiDispatcher& dispatcher = dispatcher_.dispatcher();
  // The worker touches the widgets, `results_` and `ended_` only through hand-overs that run on
  // the window's thread; `stop_` is atomic because both threads use it directly.
  worker_ = std::thread([this, fragment, &dispatcher] {
    sampling::SearchSummary summary;
    try {
      summary = sampling::searchHeldFiles(
          processes_, fragment, stop_, [this, &dispatcher](std::vector<sampling::FoundFile> batch) {
            // Capturing the batch by reference works because `runOnUi` returns only after the call
            // has run.
            dispatcher.runOnUi([this, &batch] { addResults(std::move(batch)); });
          });
    } catch (const std::exception& error) {
      // A hand-over refused because the window is going, or a failure of the search itself.
      std::cerr << "The search for open files failed: " << error.what() << '\n';
    }
    // Sent after a failed search too, then with a default summary, because `joinWorker` waits for
    // the `ended_` that this call sets.
    try {
      dispatcher.runOnUi([this, summary] { searchEnded(summary); });
    } catch (const std::exception&) {
      // The window no longer takes hand-overs: nobody waits for the summary.
    }
  });
}

void FindOpenFileDialog::addResults(std::vector<sampling::FoundFile> batch) {
  QList<QTreeWidgetItem*> items;
  for (sampling::FoundFile& found : batch) {
    auto* item = new QTreeWidgetItem(
        QStringList{visibleText(found.programName), QString::number(found.process.processId),
                    uiText(kindTextId(found.kind)), visibleText(found.path)});
    item->setToolTip(3, item->text(3));
    // The size before the push is the index the record is about to get: with 40 results present,
    // the next row stores 40 and its record becomes `results_[40]`.
    item->setData(0, kResultRole, static_cast<qulonglong>(results_.size()));
    items.append(item);
    results_.push_back(std::move(found));
  }
  // The batch goes in with one call, so the view is updated once and not for every row.
  resultList_->addTopLevelItems(items);
  status_->setText(uiText(base::kTextSearching, std::to_string(results_.size())));
}

void FindOpenFileDialog::searchEnded(const sampling::SearchSummary& summary) {
  // Set before `updateButtons`, which disables Stop by it. The thread stays joinable until
  // `joinWorker` runs.
  ended_ = true;
  QString text;
  // A missing snapshot is told first, even if the search was also stopped.
  if (summary.noSnapshot) {
    text = uiText(base::kTextNoSearchSnapshot);
  } else if (summary.stopped) {
    text = uiText(base::kTextSearchStopped, std::to_string(results_.size()));
  } else {
    // The form follows the count of processes searched ("in 1 process").
    text = QString::fromStdString(plainPluralText(
        base::kTextSearchDone, static_cast<std::int64_t>(summary.processesSearched),
        std::to_string(results_.size()), std::to_string(summary.processesSearched)));
  }
  // Added after whichever text was chosen above, so a stopped search reports its refused processes
  // as well.
  if (summary.processesRefused > 0) {
    text += QLatin1Char(' ') + QString::fromStdString(plainPluralText(
                                   base::kTextSearchRefused,
                                   static_cast<std::int64_t>(summary.processesRefused),
                                   std::to_string(summary.processesRefused)));
  }
  status_->setText(text);
  updateButtons();
}

// Does nothing more than set the flag when no worker is left to join. The flag stays true until
// the next `startSearch` resets it.
void FindOpenFileDialog::stopSearch() {
  stop_ = true;
  joinWorker();
}

// Does not ask the search to stop. The time is checked between passes, so the call can last a
// little longer than `timeoutMs`; with no search running it returns true at once.
bool FindOpenFileDialog::waitForSearch(int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!ended_ && timer.elapsed() < timeoutMs) dispatcher_.dispatcher().waitAndRunPending(20);
  // Joining only after the end keeps the time limit, as `joinWorker` itself waits without one.
  if (ended_) joinWorker();
  return ended_;
}

void FindOpenFileDialog::joinWorker() {
  if (!worker_.joinable()) return;
  // The worker may be waiting for a hand-over: serve them until its last one has run.
  while (!ended_) dispatcher_.dispatcher().waitAndRunPending(20);
  // By now the last hand-over has run, so the worker has only to return and the join is short.
  worker_.join();
  updateButtons();
}

void FindOpenFileDialog::closeEvent(QCloseEvent* event) {
  // The worker is gone before the dialog closes; the results found so far stay in the list.
  stopSearch();
  event->accept();
}

// The pointer leads into `results_`: a later batch may move the vector's storage and a new search
// empties it, so copy the record before letting hand-overs run.
const sampling::FoundFile* FindOpenFileDialog::selectedResult() const {
  const QList<QTreeWidgetItem*> selected = resultList_->selectedItems();
  if (selected.isEmpty()) return nullptr;
  const auto index = selected.first()->data(0, kResultRole).toULongLong();
  return index < results_.size() ? &results_[index] : nullptr;
}

void FindOpenFileDialog::updateButtons() {
  const bool chosen = selectedResult() != nullptr;
  selectButton_->setEnabled(chosen);
  endButton_->setEnabled(chosen);
  // Stop follows the search, not the selection: it is enabled from `startSearch` until
  // `searchEnded`.
  stopButton_->setEnabled(!ended_);
}

}  // namespace ui
