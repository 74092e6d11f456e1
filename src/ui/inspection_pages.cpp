// SPDX-License-Identifier: MIT
#include "ui/inspection_pages.h"
#include "base/text_ids.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <thread>
#include <vector>

#include "base/environment.h"
#include "base/secret_names.h"
#include "sampling/duration_text.h"
#include "sampling/optional_columns.h"
#include "sampling/row_texts.h"
#include "ui/outside_text.h"
#include "ui/ui_text.h"

namespace ui {

namespace {

using platform::InspectionStatus;

// Reads one process through the process source's inspection interface and shows the result in list
// widgets on five tabs. Loading a process or switching tabs leads to a refresh of the visible
// page, whose fill method reads entries, confirms that the id still names the same process, sets
// the message line, turns the entries into rows of strings and hands them to a shared in-place row
// updater. The state kept between reads is the previous processor time of each thread and the
// environment names already revealed; both are dropped when another process is loaded.
constexpr int kEnvironmentButtonColumn = 2;
constexpr int kNameRole = Qt::UserRole + 1;

// Replaces the rows of `list` by `rows` in place: items are kept, their texts changed, so that a
// refresh keeps the selection and the scrolling; extra items go, missing ones are added.
void setRows(QTreeWidget* list, const std::vector<QStringList>& rows) {
  // takeTopLevelItem only detaches the item and passes ownership to the caller, hence the delete.
  // Trimming from the end leaves the remaining items at their indexes.
  while (list->topLevelItemCount() > static_cast<int>(rows.size())) {
    delete list->takeTopLevelItem(list->topLevelItemCount() - 1);
  }
  // Rows are matched by position, not by key: after a refresh, item i may describe another thread
  // or file than before. Anything attached to an item besides its texts, such as a tooltip or a
  // button, must therefore be set again by the caller.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    QTreeWidgetItem* item = list->topLevelItem(static_cast<int>(i));
    if (item == nullptr) {
      // Constructing the item with the list as parent appends it at the end, which is index i
      // here, because every earlier index already has an item.
      item = new QTreeWidgetItem(list);
    }
    for (int column = 0; column < rows[i].size(); ++column) {
      // Unchanged cells are left alone, so that a refresh with the same data causes no change
      // notifications or repaints.
      if (item->text(column) != rows[i][column]) item->setText(column, rows[i][column]);
    }
  }
}

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// at a newly added kind. Other, and a value outside the enumeration, reach the return at the end.
QString kindText(platform::OpenFileKind kind) {
  using platform::OpenFileKind;
  switch (kind) {
    case OpenFileKind::File:
      return uiText(base::kTextKindFile);
    case OpenFileKind::Folder:
      return uiText(base::kTextKindFolder);
    case OpenFileKind::Pipe:
      return uiText(base::kTextKindPipe);
    case OpenFileKind::Socket:
      return uiText(base::kTextKindSocket);
    case OpenFileKind::Device:
      return uiText(base::kTextKindDevice);
    case OpenFileKind::AnonymousMemory:
      return uiText(base::kTextKindAnonymousMemory);
    case OpenFileKind::KernelObject:
      return uiText(base::kTextKindKernelObject);
    case OpenFileKind::Deleted:
      return uiText(base::kTextKindDeleted);
    case OpenFileKind::Other:
      break;
  }
  return uiText(base::kTextKindOther);
}

// Unknown access gives an empty cell rather than a word of its own.
QString accessText(platform::FileAccess access) {
  switch (access) {
    case platform::FileAccess::Read:
      return uiText(base::kTextAccessRead);
    case platform::FileAccess::Write:
      return uiText(base::kTextAccessWrite);
    case platform::FileAccess::ReadWrite:
      return uiText(base::kTextAccessReadWrite);
    case platform::FileAccess::Unknown:
      break;
  }
  return {};
}

QString protocolText(platform::ConnectionProtocol protocol) {
  using platform::ConnectionProtocol;
  switch (protocol) {
    case ConnectionProtocol::Tcp:
      return QStringLiteral("TCP");
    case ConnectionProtocol::Tcp6:
      return QStringLiteral("TCPv6");
    case ConnectionProtocol::Udp:
      return QStringLiteral("UDP");
    case ConnectionProtocol::Udp6:
      return QStringLiteral("UDPv6");
    case ConnectionProtocol::Local:
      return QStringLiteral("Unix");
  }
  return {};
}

QString endpointText(const std::string& address, std::uint16_t port, bool local) {
  if (local) return visibleText(address);
  if (address.empty()) return {};
  // A colon in the address marks IPv6, which needs brackets to keep the port apart: "::1" with
  // port 80 becomes "[::1]:80".
  const QString host = address.find(':') != std::string::npos
                           ? QStringLiteral("[%1]").arg(QString::fromStdString(address))
                           : QString::fromStdString(address);
  return port == 0 ? host + QStringLiteral(":*") : host + QLatin1Char(':') + QString::number(port);
}

// Pads with zeros to 12 hexadecimal digits so that addresses line up: 0x7ffd1234 becomes
// "00007ffd1234". The width is a minimum; a longer value keeps all its digits.
QString hexText(std::uint64_t value) {
  return QStringLiteral("%1").arg(value, 12, 16, QLatin1Char('0'));
}

}  // namespace

// Being a child of the tab widget, this object is destroyed along with it, so the reference to the
// tabs does not outlive them. The references to the process source and the clock have no such tie:
// the caller must keep both alive.
InspectionPages::InspectionPages(platform::ProcessSource& processes, platform::Clock& clock,
                                 QTabWidget& pages)
    : QObject(&pages), processes_(processes), clock_(clock), pages_(pages) {
  // The order of the makePage calls is the order of the tabs. Each column count must match the
  // headers in setCaptions and the cells that the fill method puts into a row.
  threadsPage_ = makePage("threadsPage", threadList_, "threadList", 6);
  openFilesPage_ = makePage("openFilesPage", openFileList_, "openFileList", 4);
  connectionsPage_ = makePage("connectionsPage", connectionList_, "connectionList", 5);
  environmentPage_ = makePage("environmentPage", environmentList_, "environmentList", 3);
  showAllValues_ = new QPushButton(environmentPage_);
  showAllValues_->setObjectName("showAllValues");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(showAllValues_);
  // The cast relies on makePage giving each page a QVBoxLayout; changing the layout type there
  // breaks this line without a compile error.
  static_cast<QVBoxLayout*>(environmentPage_->layout())->addLayout(buttons);
  connect(showAllValues_, &QPushButton::clicked, this, &InspectionPages::revealAll);

  memoryPage_ = makePage("memoryPage", memoryFigures_, "memoryFigures", 2);
  // Five figures: the list is as tall as they are, the mappings take the rest.
  memoryFigures_->setFixedHeight(memoryFigures_->fontMetrics().height() * 6 + 18);
  // makePage builds one list per page, so the second list of the Memory page is made here. It has
  // no message line of its own: fillMemory reports through memoryFigures_ and clears this list
  // itself.
  mappingList_ = new QTreeWidget(memoryPage_);
  mappingList_->setObjectName("mappingList");
  mappingList_->setColumnCount(6);
  mappingList_->setRootIsDecorated(false);
  mappingList_->setUniformRowHeights(true);
  mappingList_->setAllColumnsShowFocus(true);
  memoryPage_->layout()->addWidget(mappingList_);

  // Widths for the window's 553 pixels: the paths get what the figures leave.
  const auto widths = [](QTreeWidget* list, std::initializer_list<int> columns) {
    int index = 0;
    for (const int width : columns) list->setColumnWidth(index++, width);
  };
  // Each list gets one width fewer than it has columns, because the last column stretches over
  // what remains.
  widths(threadList_, {70, 150, 80, 40, 70});
  widths(openFileList_, {70, 290, 80});
  widths(connectionList_, {50, 130, 130, 90});
  widths(environmentList_, {160, 280});
  widths(memoryFigures_, {200});
  widths(mappingList_, {220, 70, 70, 70, 50});

  // Connected only after the tabs were added, since adding the first one already changes the
  // current tab. The new index is ignored; refresh asks the tab widget which page is current.
  connect(&pages_, &QTabWidget::currentChanged, this, [this] { refresh(); });
  // Must come last: it uses every page, every list and the Show All Values button.
  setCaptions();
}

// Builds a tab with a hidden message line above a stretching list, and returns the page while
// storing the list through the reference `list`. The tab gets an empty caption, which setCaptions
// fills in later.
QWidget* InspectionPages::makePage(const char* name, QTreeWidget*& list, const char* listName,
                                   int columns) {
  auto* page = new QWidget;
  page->setObjectName(name);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(4, 4, 4, 4);
  auto* message = new QLabel(page);
  // Derives the label's name from the page's: "threadsPage" gives "threadsMessage".
  message->setObjectName(QString::fromLatin1(name).replace("Page", "Message"));
  message->setWordWrap(true);
  message->setTextFormat(Qt::PlainText);
  message->hide();
  layout->addWidget(message);
  list = new QTreeWidget(page);
  list->setObjectName(listName);
  // Ties the label to its list so that messageOf can find it without a member per page. It is
  // stored as QObject*, the very type messageOf asks the variant for.
  list->setProperty("message", QVariant::fromValue(static_cast<QObject*>(message)));
  list->setColumnCount(columns);
  list->setRootIsDecorated(false);
  list->setItemsExpandable(false);
  list->setUniformRowHeights(true);
  list->setAllColumnsShowFocus(true);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->header()->setStretchLastSection(true);
  layout->addWidget(list, 1);
  pages_.addTab(page, QString());
  return page;
}

void InspectionPages::setCaptions() {
  const auto caption = [this](QWidget* page, const char* id) {
    // The tab is looked up by its page, not by a fixed index, so other tabs in the same widget do
    // not disturb the captions.
    pages_.setTabText(pages_.indexOf(page), uiText(id));
  };
  caption(threadsPage_, base::kTextThreadsPage);
  caption(openFilesPage_, base::kTextOpenFilesPage);
  caption(connectionsPage_, base::kTextConnectionsPage);
  caption(environmentPage_, base::kTextEnvironmentPage);
  caption(memoryPage_, base::kTextMemoryPage);
  // Header ids are given in column order, the same order in which the fill methods build their
  // cells.
  const auto headers = [](QTreeWidget* list, std::initializer_list<const char*> ids) {
    QStringList labels;
    for (const char* id : ids) labels << plainUiText(id);
    list->setHeaderLabels(labels);
  };
  headers(threadList_, {base::kTextThreadIdColumn, base::kTextThreadNameColumn,
                        base::kTextStateColumn, base::kTextThreadCpuColumn,
                        base::kTextThreadTimeColumn, base::kTextThreadPriorityColumn});
  headers(openFileList_, {base::kTextDescriptorColumn, base::kTextPathColumn, base::kTextKindColumn,
                          base::kTextAccessColumn});
  headers(connectionList_,
          {base::kTextProtocolColumn, base::kTextLocalAddressColumn, base::kTextRemoteAddressColumn,
           base::kTextStateColumn, base::kTextPeerColumn});
  headers(environmentList_,
          {base::kTextVariableColumn, base::kTextValueOfVariableColumn, base::kTextShowValue});
  headers(memoryFigures_, {base::kTextFigureColumn, base::kTextValueOfVariableColumn});
  headers(mappingList_,
          {base::kTextMappingColumn, base::kTextMemoryResident, base::kTextMemoryPrivate,
           base::kTextSizeColumn, base::kTextPermissionsColumn, base::kTextAddressColumn});
  showAllValues_->setText(plainUiText(base::kTextShowAllValues));
}

QLabel* InspectionPages::messageOf(QTreeWidget* list) const {
  return qobject_cast<QLabel*>(list->property("message").value<QObject*>());
}

// Loading the same process again keeps the revealed names and the thread times, so shares continue
// across the call. A differing id or creation time, or the first load, resets everything.
void InspectionPages::load(std::uint32_t processId, std::uint64_t creationTime) {
  if (!loaded_ || processId != processId_ || creationTime != creationTime_) {
    // Old thread times must go, because thread ids of another process could match and yield a
    // false share.
    threadTimes_.clear();
    revealed_.clear();
    revealAll_ = false;
    for (QTreeWidget* list : {threadList_, openFileList_, connectionList_, environmentList_,
                              memoryFigures_, mappingList_}) {
      // Pages that are not on screen are not read until their tab is chosen; clearing all lists
      // now keeps them from showing the previous process's rows until then.
      list->clear();
    }
  }
  processId_ = processId;
  creationTime_ = creationTime;
  loaded_ = true;
  refresh();
}

void InspectionPages::refresh() { refreshPage(pages_.currentWidget()); }

void InspectionPages::refreshAll() {
  for (QWidget* page :
       {threadsPage_, openFilesPage_, connectionsPage_, environmentPage_, memoryPage_}) {
    refreshPage(page);
  }
}

// Does nothing before the first load, and nothing for a page that is not one of the five, which
// includes a null current widget.
void InspectionPages::refreshPage(QWidget* page) {
  if (!loaded_) return;
  if (page == threadsPage_)
    fillThreads();
  else if (page == openFilesPage_)
    fillOpenFiles();
  else if (page == connectionsPage_)
    fillConnections();
  else if (page == environmentPage_)
    fillEnvironment();
  else if (page == memoryPage_)
    fillMemory();
}

// Compares the creation time of the process that now has the id with the one loaded. A time
// unknown on either side (0, or no times at all) counts as no contradiction, so Gone is returned
// only on a proven mismatch.
InspectionStatus InspectionPages::identityStatus() const {
  if (creationTime_ == 0) return InspectionStatus::Done;
  const auto handle = processes_.open(processId_);
  if (!handle) return InspectionStatus::Done;  // the look itself tells why
  const auto times = handle->times();
  if (times && times->creation != 0 && times->creation != creationTime_) {
    return InspectionStatus::Gone;
  }
  return InspectionStatus::Done;
}

QString InspectionPages::messageFor(Look look, InspectionStatus status) const {
  struct Texts {
    const char* refused;
    const char* notAvailable;
  };
  // Indexed by the numeric value of Look, so the entries must stay in the order of that
  // enumeration, and a new page needs an entry at the matching place.
  static constexpr Texts kTexts[] = {
      {base::kTextThreadsRefused, base::kTextThreadsNotAvailable},
      {base::kTextOpenFilesRefused, base::kTextOpenFilesNotAvailable},
      {base::kTextConnectionsRefused, base::kTextConnectionsNotAvailable},
      {base::kTextEnvironmentRefused, base::kTextEnvironmentNotAvailable},
      {base::kTextMemoryRefused, base::kTextMemoryNotAvailable},
  };
  const Texts& texts = kTexts[static_cast<int>(look)];
  switch (status) {
    case InspectionStatus::Done:
      return {};
    case InspectionStatus::Gone:
      return uiText(base::kTextInspectedProcessEnded);
    case InspectionStatus::AccessDenied:
      return uiText(texts.refused);
    case InspectionStatus::NotAvailable:
      return uiText(texts.notAvailable);
  }
  return {};
}

// An empty message hides the label and leaves the rows for setRows to update in place; any other
// text also empties the list, so no outdated rows stand below an error.
void InspectionPages::showMessage(QTreeWidget* list, const QString& message) {
  QLabel* label = messageOf(list);
  label->setText(message);
  label->setVisible(!message.isEmpty());
  if (!message.isEmpty()) list->clear();
}

void InspectionPages::fillThreads() {
  // A process source may have no inspection interface at all; that null is turned into a
  // NotAvailable result, so both cases take the same path below. The other fill methods do the
  // same.
  auto threads = processes_.inspection() ? processes_.inspection()->threads(processId_)
                                         : platform::Inspected<platform::ThreadEntry>{
                                               InspectionStatus::NotAvailable, {}};
  // The identity is checked after the read, and only when the read succeeded, so that a refusal
  // keeps its own message. If the id was reused before the read, the entries just obtained belong
  // to a stranger and are discarded.
  if (threads.status == InspectionStatus::Done) threads.status = identityStatus();
  showMessage(threadList_, messageFor(Look::Threads, threads.status));
  // Returning here leaves threadTimes_ and threadsReadAt_ as they were, so the next successful
  // read measures from the last successful one, with times and moment still belonging together.
  if (threads.status != InspectionStatus::Done) return;
  const auto now = std::chrono::steady_clock::now();
  // Counted in units of 100 nanoseconds, the unit the thread times are treated in, so that the two
  // can be divided directly.
  const double elapsed100ns =
      std::chrono::duration<double, std::ratio<1, 10'000'000>>(now - threadsReadAt_).count();
  // The processor time the whole machine could have delivered in the interval.
  // hardware_concurrency may return 0 when it does not know, hence the minimum of 1. Two seconds
  // on 8 processors give 20,000,000 * 8 = 160,000,000 units; a thread that used one second
  // (10,000,000) shows 6.25, rounded to "6".
  const double capacity = elapsed100ns * std::max(1u, std::thread::hardware_concurrency());
  std::map<std::uint32_t, std::uint64_t> times;
  std::vector<QStringList> rows;
  const base::Environment& environment = base::currentEnvironment();
  for (const platform::ThreadEntry& thread : threads.items) {
    const std::uint64_t total = thread.kernelTime + thread.userTime;
    times[thread.threadId] = total;
    QString share;
    // The share stays empty for a thread without an earlier reading, as on the first refresh. The
    // test for total not being below the earlier value also keeps the unsigned subtraction from
    // wrapping when a thread id was reused.
    if (const auto before = threadTimes_.find(thread.threadId);
        before != threadTimes_.end() && capacity > 0 && total >= before->second) {
      // Capped at 100, since the counters and the clock are not read at the same instant and a
      // short interval can push the quotient above it.
      share = QString::number(
          std::min(100.0, 100.0 * static_cast<double>(total - before->second) / capacity), 'f', 0);
    }
    QString priority =
        QString::fromStdString(sampling::priorityCaption(environment, thread.priorityBase));
    if (thread.niceValue) priority += QStringLiteral(" (%1)").arg(*thread.niceValue);
    rows.push_back({QString::number(thread.threadId), visibleText(thread.name),
                    QString::fromStdString(sampling::stateCaption(thread.state)), share,
                    QString::fromStdString(sampling::cpuTimeText(total / 10'000'000)), priority});
  }
  // Replaces the whole map instead of merging, so threads that ended drop out.
  threadTimes_ = std::move(times);
  threadsReadAt_ = now;
  setRows(threadList_, rows);
}

void InspectionPages::fillOpenFiles() {
  auto files = processes_.inspection() ? processes_.inspection()->openFiles(processId_)
                                       : platform::Inspected<platform::OpenFileEntry>{
                                             InspectionStatus::NotAvailable, {}};
  if (files.status == InspectionStatus::Done) files.status = identityStatus();
  showMessage(openFileList_, messageFor(Look::OpenFiles, files.status));
  if (files.status != InspectionStatus::Done) return;
  std::vector<QStringList> rows;
  rows.reserve(files.items.size());
  for (const platform::OpenFileEntry& file : files.items) {
    rows.push_back({QString::number(file.descriptor), visibleText(file.path), kindText(file.kind),
                    accessText(file.access)});
  }
  setRows(openFileList_, rows);
  // setRows changes only texts, so the tooltips are copied anew from the path column; otherwise a
  // reused item would show the path of an earlier entry.
  for (int i = 0; i < openFileList_->topLevelItemCount(); ++i) {
    openFileList_->topLevelItem(i)->setToolTip(1, openFileList_->topLevelItem(i)->text(1));
  }
}

void InspectionPages::fillConnections() {
  auto sockets = processes_.inspection() ? processes_.inspection()->connections(processId_)
                                         : platform::Inspected<platform::ConnectionEntry>{
                                               InspectionStatus::NotAvailable, {}};
  if (sockets.status == InspectionStatus::Done) sockets.status = identityStatus();
  showMessage(connectionList_, messageFor(Look::Connections, sockets.status));
  if (sockets.status != InspectionStatus::Done) return;
  std::vector<QStringList> rows;
  for (const platform::ConnectionEntry& socket : sockets.items) {
    const bool local = socket.protocol == platform::ConnectionProtocol::Local;
    QString peer;
    if (socket.peerProcessId) {
      const std::string path = processes_.executablePath(*socket.peerProcessId);
      // Takes what follows the last slash or backslash. Without a separator find_last_of gives
      // npos, and npos + 1 wraps to 0, so the whole string is kept.
      const std::string name = path.substr(path.find_last_of("/\\") + 1);
      // An executable path that cannot be told leaves just the number; otherwise "/usr/bin/ssh" of
      // process 1234 shows as "ssh (1234)".
      peer = name.empty()
                 ? QString::number(*socket.peerProcessId)
                 : QStringLiteral("%1 (%2)").arg(visibleText(name)).arg(*socket.peerProcessId);
    }
    rows.push_back({protocolText(socket.protocol),
                    endpointText(socket.localAddress, socket.localPort, local),
                    endpointText(socket.remoteAddress, socket.remotePort, local),
                    QString::fromStdString(socket.state), peer});
  }
  setRows(connectionList_, rows);
}

void InspectionPages::fillEnvironment() {
  auto variables = processes_.inspection() ? processes_.inspection()->environment(processId_)
                                           : platform::Inspected<platform::EnvironmentVariable>{
                                                 InspectionStatus::NotAvailable, {}};
  if (variables.status == InspectionStatus::Done) variables.status = identityStatus();
  showMessage(environmentList_, messageFor(Look::Environment, variables.status));
  // A first setting for the failure case, which returns on the next line with the button disabled;
  // after a successful read the last line of the method decides again.
  showAllValues_->setEnabled(variables.status == InspectionStatus::Done);
  if (variables.status != InspectionStatus::Done) return;
  std::vector<QStringList> rows;
  std::vector<bool> hidden;
  bool anyHidden = false;
  for (const platform::EnvironmentVariable& variable : variables.items) {
    // Hidden only if the user has not revealed all, the name is flagged and this name was not
    // revealed singly. The check is by name, so a variable occurring twice is revealed in both
    // rows.
    const bool hide =
        !revealAll_ && base::looksSecret(variable.name) && !revealed_.contains(variable.name);
    anyHidden = anyHidden || hide;
    hidden.push_back(hide);
    // A hidden value never reaches a widget, not even as a tooltip or an item's data.
    rows.push_back({visibleText(variable.name),
                    hide ? uiText(base::kTextHiddenValue) : visibleText(variable.value),
                    QString()});
  }
  setRows(environmentList_, rows);
  // After setRows the list has exactly one item per variable, in the same order, so i indexes the
  // items, `variables.items` and `hidden` alike.
  for (int i = 0; i < environmentList_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = environmentList_->topLevelItem(i);
    const std::string& name = variables.items[static_cast<std::size_t>(i)].name;
    item->setData(0, kNameRole, QString::fromStdString(name));
    auto* button =
        qobject_cast<QPushButton*>(environmentList_->itemWidget(item, kEnvironmentButtonColumn));
    // Items are reused by position, so a row may carry a button from an earlier refresh: it is
    // kept if the row hides a value now, and removed if not.
    if (hidden[static_cast<std::size_t>(i)]) {
      if (button == nullptr) {
        button = new QPushButton(plainUiText(base::kTextShowValue));
        button->setObjectName("showValue");
        environmentList_->setItemWidget(item, kEnvironmentButtonColumn, button);
      }
      // A kept button may still be connected for the name formerly on this row; without the
      // disconnect one click would reveal both that name and the current one.
      button->disconnect(this);
      // The lambda holds its own copy of the name, because `variables` is gone by the time the
      // button is clicked.
      connect(button, &QPushButton::clicked, this, [this, name] { reveal(name); });
    } else if (button != nullptr) {
      environmentList_->removeItemWidget(item, kEnvironmentButtonColumn);
    }
  }
  // Nothing left to reveal disables the button.
  showAllValues_->setEnabled(anyHidden);
}

// Records the name, then reads the environment again rather than keeping hidden values in memory
// for this moment; the row therefore shows the value as read at the click.
void InspectionPages::reveal(const std::string& name) {
  revealed_.insert(name);
  fillEnvironment();
}

// Stays in force through later refreshes, covering variables that appear afterwards too, until
// load switches to another process.
void InspectionPages::revealAll() {
  revealAll_ = true;
  fillEnvironment();
}

QString InspectionPages::bytesText(std::uint64_t bytes) const {
  // As the list's memory figures: whole kilobytes with the user's thousands separator.
  QString digits = QString::number((bytes + 1023) / 1024);
  const QString separator = QString::fromStdString(clock_.thousandsSeparator());
  // Inserts from the right, so the positions still to come are not shifted. 1,234,567,890 bytes
  // round up to 1205633 kilobytes; separators go in at 4 and then 1, giving "1,205,633 K" with a
  // comma. A single byte shows as "1 K", zero as "0 K".
  for (qsizetype i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, separator);
  return digits + QStringLiteral(" K");
}

// A figure the system did not tell is kept distinct from a true zero, which shows as "0 K".
QString InspectionPages::figureText(const std::optional<std::uint64_t>& bytes) const {
  return bytes ? bytesText(*bytes) : uiText(base::kTextNotToldFigure);
}

void InspectionPages::fillMemory() {
  platform::MemoryDetails details;
  if (processes_.inspection() != nullptr) {
    details = processes_.inspection()->memory(processId_, kLargestMappings);
  } else {
    details.status = InspectionStatus::NotAvailable;
  }
  if (details.status == InspectionStatus::Done) details.status = identityStatus();
  showMessage(memoryFigures_, messageFor(Look::Memory, details.status));
  if (details.status != InspectionStatus::Done) {
    // showMessage emptied only the figures, so the mappings are cleared here.
    mappingList_->clear();
    return;
  }
  const platform::MemoryRollup& rollup = details.rollup;
  // The number and order of these rows are fixed, so on a refresh each figure stays on its item
  // and only changed values are written.
  setRows(memoryFigures_,
          {{uiText(base::kTextMemoryResident), figureText(rollup.resident)},
           {uiText(base::kTextMemoryPrivate), figureText(rollup.privateBytes)},
           {uiText(base::kTextMemoryShared), figureText(rollup.shared)},
           {uiText(base::kTextMemorySwapped), figureText(rollup.swapped)},
           {uiText(base::kTextMemoryProportional), figureText(rollup.proportional)}});
  std::vector<QStringList> rows;
  for (const platform::MemoryMapping& mapping : details.largestMappings) {
    // Memory without a file or a name of the kernel's: the heap of a library, a thread's stack.
    const QString name = mapping.path.empty()
                             ? QStringLiteral("(%1)").arg(uiText(base::kTextKindAnonymousMemory))
                             : visibleText(mapping.path);
    rows.push_back({name, bytesText(mapping.resident), bytesText(mapping.privateBytes),
                    bytesText(mapping.size), QString::fromStdString(mapping.permissions),
                    hexText(mapping.address)});
  }
  setRows(mappingList_, rows);
  // Set after the update for the same reason as on the Open Files page: reused items would keep
  // old tooltips. The text comes from the item, so unnamed memory gets its bracketed caption here
  // too.
  for (int i = 0; i < mappingList_->topLevelItemCount(); ++i) {
    mappingList_->topLevelItem(i)->setToolTip(0, mappingList_->topLevelItem(i)->text(0));
  }
}

}  // namespace ui
