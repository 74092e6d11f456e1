// SPDX-License-Identifier: MIT
#include "ui/details_window.h"
#include "base/text_ids.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/environment.h"
#include "base/text_catalogue.h"
#include "sampling/exe_info.h"
#include "sampling/process_details.h"
#include "ui/inspection_pages.h"
#include "ui/outside_text.h"
#include "ui/pictures.h"
#include "ui/ui_text.h"

namespace ui {

namespace {

// Builds a fixed-size window of tabbed pages about one process and fills it on request. A load
// stores the process id and the row list, refills the module list, then the general list, and last
// hands the process to the inspection pages. The fill functions read the two stored values, so
// these must be set first. Each module row keeps its real path beside the shown one, and a left
// click on a list makes the event filter read that file's version information into the two labels.
constexpr int kMargin = 8;
constexpr int kPagesWidth = 553;
constexpr int kPagesHeight = 483;
constexpr int kFirstColumnWidth = 150;
constexpr int kPanelHeight = 39;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;

// The heading picture of the file section: a page with a folded corner and a green check mark.
QIcon checkedDocumentPicture() {
  QIcon icon;
  for (const int size : {16, 32}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shapes are laid out on a 16 by 16 grid and scaled to the pixmap, by 1 for the small
    // picture and by 2 for the large one. Coordinates ending in .5 centre a one-unit line on a
    // grid cell, which keeps the straight edges sharp at both sizes.
    painter.scale(size / 16.0, size / 16.0);
    QPainterPath page;
    page.moveTo(2.5, 0.5);
    page.lineTo(10.5, 0.5);
    page.lineTo(13.5, 3.5);
    page.lineTo(13.5, 15.5);
    page.lineTo(2.5, 15.5);
    page.closeSubpath();
    painter.setPen(QPen(QColor(0x60, 0x60, 0x60), 1.0));
    painter.setBrush(Qt::white);
    painter.drawPath(page);
    painter.drawPolyline(QPolygonF({QPointF(10.5, 0.5), QPointF(10.5, 3.5), QPointF(13.5, 3.5)}));
    painter.setPen(QPen(QColor(0xa0, 0xa0, 0xa0), 1.0));
    for (const double y : {6.5, 8.5}) painter.drawLine(QPointF(4.5, y), QPointF(11.5, y));
    painter.setPen(QPen(QColor(0x10, 0x90, 0x20), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({QPointF(5.5, 11.5), QPointF(7.5, 13.5), QPointF(12.5, 8.5)}));
    // The painter is ended before the pixmap is handed on, so the icon takes a finished picture
    // that nothing is still drawing into.
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

DetailsWindow::DetailsWindow(platform::ProcessSource& processes, platform::FileInfoSource& files,
                             platform::FileSystem& fileSystem, platform::Clock& clock,
                             QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint),
      processes_(processes),
      files_(files),
      fileSystem_(fileSystem),
      clock_(clock) {
  setObjectName("detailsWindow");
  // Closing only hides the window; it is the main window's close that ends the program.
  setAttribute(Qt::WA_QuitOnClose, false);
  setFixedSize(kClientWidth, kClientHeight);

  pages_ = new QTabWidget(this);
  pages_->setObjectName("pages");
  pages_->setGeometry(kMargin, kMargin, kPagesWidth, kPagesHeight);

  // The page is created without a parent because addTab gives it to the tab widget, which then
  // owns it and deletes it.
  generalPage_ = new QWidget;
  generalPage_->setObjectName("generalPage");
  auto* firstLayout = new QVBoxLayout(generalPage_);
  firstLayout->setContentsMargins(4, 4, 4, 4);
  generalList_ =
      addList(generalPage_, "generalList", base::kTextDataColumn, base::kTextValueColumn);
  generalList_->setIconSize(QSize(16, 16));
  firstLayout->addWidget(generalList_);
  pages_->addTab(generalPage_, QString());

  modulesPage_ = new QWidget;
  modulesPage_->setObjectName("modulesPage");
  auto* secondLayout = new QVBoxLayout(modulesPage_);
  secondLayout->setContentsMargins(4, 4, 4, 0);
  secondLayout->setSpacing(0);
  moduleList_ =
      addList(modulesPage_, "moduleList", base::kTextColumnName, base::kTextColumnExecutable);
  // Where each module lies in the process and how much of it is mapped.
  moduleList_->setColumnCount(4);
  secondLayout->addWidget(moduleList_, 1);
  modulePanel_ = new QFrame(modulesPage_);
  modulePanel_->setObjectName("modulePanel");
  modulePanel_->setFrameShape(QFrame::NoFrame);
  modulePanel_->setFixedHeight(kPanelHeight);
  auto* panelLayout = new QVBoxLayout(modulePanel_);
  panelLayout->setContentsMargins(4, 3, 4, 3);
  panelLayout->setSpacing(2);
  moduleName_ = new QLabel(modulePanel_);
  moduleName_->setObjectName("moduleName");
  moduleDescription_ = new QLabel(modulePanel_);
  moduleDescription_->setObjectName("moduleDescription");
  for (QLabel* label : {moduleName_, moduleDescription_}) {
    // Product names and descriptions come from the files themselves. Without the plain format
    // QLabel would guess, and a text that looks like markup would be rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    panelLayout->addWidget(label);
  }
  panelLayout->addStretch(1);
  secondLayout->addWidget(modulePanel_);
  pages_->addTab(modulesPage_, QString());
  // Created after the first two tabs are in place, because createControls addresses those by the
  // fixed indices 0 and 1.
  inspection_ = new InspectionPages(processes_, clock_, *pages_);
  pages_->setCurrentIndex(0);

  closeButton_ = new QPushButton(this);
  closeButton_->setObjectName("closeButton");
  // The button is right-aligned with the pages and centred in the strip below them: x is 569 - 8 -
  // 75 = 486, and y is 8 + 483 + (528 - 8 - 483 - 25) / 2 = 497, which leaves 6 pixels above and
  // below it.
  closeButton_->setGeometry(
      kClientWidth - kMargin - kButtonWidth,
      kMargin + kPagesHeight + (kClientHeight - kMargin - kPagesHeight - kButtonHeight) / 2,
      kButtonWidth, kButtonHeight);
  connect(closeButton_, &QPushButton::clicked, this, &QWidget::close);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, &QWidget::close);

  processPicture_ = commandPicture(CommandPictureId::Details);
  filePicture_ = checkedDocumentPicture();

  // Comes last because it sets texts on the tabs, both lists and the close button, all of which
  // must exist by now.
  createControls();
}

QTreeWidget* DetailsWindow::addList(QWidget* page, const char* name, const char* firstColumnId,
                                    const char* secondColumnId) {
  auto* list = new QTreeWidget(page);
  list->setObjectName(name);
  // The text ids travel with the list as properties, so that createControls can label both lists
  // in one loop without knowing which is which.
  list->setProperty("firstColumnId", firstColumnId);
  list->setProperty("secondColumnId", secondColumnId);
  list->setColumnCount(2);
  list->setRootIsDecorated(false);
  list->setItemsExpandable(false);
  list->setUniformRowHeights(true);
  list->setAllColumnsShowFocus(true);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->header()->setSectionsMovable(false);
  list->header()->setStretchLastSection(true);
  list->setColumnWidth(0, kFirstColumnWidth);
  // Mouse events of an item view arrive at its viewport, not at the view itself, so the filter has
  // to sit there.
  list->viewport()->installEventFilter(this);
  return list;
}

void DetailsWindow::createControls() {
  setWindowTitle(plainUiText(base::kTextDetailsTitle));
  closeButton_->setText(uiText(base::kTextClose));
  pages_->setTabText(0, uiText(base::kTextGeneralInformation));
  pages_->setTabText(1, uiText(base::kTextModulesUsed));
  for (QTreeWidget* list : {generalList_, moduleList_}) {
    // Two labels do not shrink a list that has more columns, so the module list keeps its four;
    // the captions of its last two are set separately below.
    list->setHeaderLabels(
        {plainUiText(list->property("firstColumnId").toByteArray().constData()),
         plainUiText(list->property("secondColumnId").toByteArray().constData())});
  }
  moduleList_->headerItem()->setText(2, plainUiText(base::kTextBaseAddress));
  moduleList_->headerItem()->setText(3, plainUiText(base::kTextModuleSize));
}

void DetailsWindow::loadProcess(std::uint32_t processId, sampling::ProcessList& rows) {
  // Both members are set before fillModules, which reads the id and ends by filling the general
  // list from sourceList_. The list is kept as a pointer and not copied.
  ShownProcessID_ = processId;
  sourceList_ = &rows;
  fillModules();
  std::uint64_t creationTime = 0;
  {
    // The creation time is copied out while the rows are locked, and the block releases the lock
    // before the inspection pages load. When the list has no row for the process, the time stays 0
    // and the load still goes ahead.
    const auto locked = rows.read();
    if (const sampling::ProcessRecord* record = sampling::findRowByProcessID(rows, processId)) {
      creationTime = record->creationTime;
    }
  }
  inspection_->load(processId, creationTime);
}

void DetailsWindow::refreshInspection() {
  if (isVisible()) inspection_->refresh();
}

// The load comes before the visibility test, so a visible window takes on the new process where it
// stands, and a hidden one is already filled when it appears.
void DetailsWindow::showProcess(std::uint32_t processId, sampling::ProcessList& rows) {
  loadProcess(processId, rows);
  if (isVisible()) return;
  // Centred over the main window the first time; afterwards it comes back where it was left.
  if (!placed_) {
    placed_ = true;
    if (QWidget* owner = parentWidget()) {
      // The parent may be a child widget, so its top-level window is what counts. For a frame of
      // 800 by 600 at (100, 100) the centre is (499, 399), and taking off half of 569 by 528 puts
      // this window at (215, 135).
      const QRect over = owner->window()->frameGeometry();
      move(over.center() - QPoint(width() / 2, height() / 2));
    }
  }
  show();
}

void DetailsWindow::fillModules() {
  moduleList_->clear();
  QList<QTreeWidgetItem*> items;
  for (const sampling::ModuleRow& module :
       sampling::moduleRows(processes_, ShownProcessID_, base::currentEnvironment().syntax)) {
    // The base address is padded with zeros to at least 12 hexadecimal digits, so 0x400000 is
    // shown as 0x000000400000 and the column lines up. A longer address is not cut.
    auto* item = new QTreeWidgetItem(
        QStringList{visibleText(module.name), visibleText(module.path),
                    QStringLiteral("0x%1").arg(module.baseAddress, 12, 16, QLatin1Char('0')),
                    QString::fromStdString(sampling::memoryUsageText(
                        module.size, clock_.thousandsSeparator(), clock_.decimalSeparator()))});
    // The shown path may carry markers for direction controls; the file is read by its real one.
    item->setData(1, Qt::UserRole, QString::fromStdString(module.path));
    items.append(item);
  }
  moduleList_->addTopLevelItems(items);
  fillGeneralInformation();
}

void DetailsWindow::fillGeneralInformation() {
  generalList_->clear();
  // No list is known until the first load; the page then simply stays empty.
  if (!sourceList_) return;
  const sampling::DetailsEnvironment environment{fileSystem_,
                                                 files_,
                                                 base::currentEnvironment(),
                                                 clock_.thousandsSeparator(),
                                                 processes_,
                                                 clock_.decimalSeparator()};
  QList<QTreeWidgetItem*> items;
  for (const sampling::DetailRow& row :
       sampling::generalInformationRows(*sourceList_, ShownProcessID_, environment)) {
    // Captions are shown as they come, while values go through visibleText, since they can hold
    // text from outside the program, such as that of an executable.
    auto* item = new QTreeWidgetItem(
        QStringList{QString::fromStdString(row.caption), visibleText(row.value)});
    if (row.picture == sampling::kProcessSectionPicture) item->setIcon(0, processPicture_);
    if (row.picture == sampling::kFileSectionPicture) item->setIcon(0, filePicture_);
    items.append(item);
  }
  generalList_->addTopLevelItems(items);
}

void DetailsWindow::showSelectedModule() {
  const QList<QTreeWidgetItem*> selected = moduleList_->selectedItems();
  // With nothing selected the labels keep their last texts.
  if (selected.isEmpty()) return;
  const platform::FileVersionInfo info = sampling::readVersionInfo(
      files_, selected.first()->data(1, Qt::UserRole).toString().toStdString());
  moduleName_->setText(visibleText(info.productName));
  moduleDescription_->setText(visibleText(sampling::descriptionText(info)));
}

bool DetailsWindow::eventFilter(QObject* watched, QEvent* event) {
  // The event type is tested first for two reasons: the cast is valid only for a mouse event, and
  // the filter is already installed while the constructor has yet to assign the list pointers. The
  // release is used because the press has by then moved the selection. A click on the general list
  // also ends up reading the module list's selection.
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
      (watched == generalList_->viewport() || watched == moduleList_->viewport())) {
    showSelectedModule();
  }
  // The click is only observed: passing on the base class's answer lets the list handle the event
  // as usual.
  return QWidget::eventFilter(watched, event);
}

}  // namespace ui
