// SPDX-License-Identifier: MIT
#include "ui/details_window.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/global_vars.h"
#include "app/text_catalogue.h"
#include "sampling/exe_info.h"
#include "sampling/process_details.h"
#include "ui/pictures.h"

namespace ui {

namespace {

constexpr int kMargin = 8;
constexpr int kPagesWidth = 553;
constexpr int kPagesHeight = 483;
constexpr int kFirstColumnWidth = 150;
constexpr int kPanelHeight = 39;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;

// For controls that underline a mnemonic: the catalogue's doubled "&" shows as one.
QString MnemonicText(const char* id) { return QString::fromStdString(app::LookupText(id)); }

// For plain text (captions, column headers), which shows every "&" as it is.
QString PlainText(const char* id) {
  return MnemonicText(id).replace(QStringLiteral("&&"), QStringLiteral("&"));
}

QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

// The heading picture of the file section: a page with a folded corner and a green check mark.
QIcon CheckedDocumentPicture() {
  QIcon icon;
  for (const int size : {16, 32}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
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
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

Tfrmdlls::Tfrmdlls(platform::ProcessSource& processes, platform::FileInfoSource& files,
                   platform::SystemFacts& system, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint),
      processes_(processes),
      files_(files),
      system_(system) {
  setObjectName("frmdlls");
  // Closing only hides the window; it is the main window's close that ends the program.
  setAttribute(Qt::WA_QuitOnClose, false);
  setFont(QFont(QStringLiteral("Tahoma"), 8));
  setFixedSize(kClientWidth, kClientHeight);

  PageControl1_ = new QTabWidget(this);
  PageControl1_->setObjectName("PageControl1");
  PageControl1_->setGeometry(kMargin, kMargin, kPagesWidth, kPagesHeight);

  TabSheet1_ = new QWidget;
  TabSheet1_->setObjectName("TabSheet1");
  auto* firstLayout = new QVBoxLayout(TabSheet1_);
  firstLayout->setContentsMargins(4, 4, 4, 4);
  lvinfo_ = addList(TabSheet1_, "lvinfo", "24033", "24034");
  lvinfo_->setIconSize(QSize(16, 16));
  firstLayout->addWidget(lvinfo_);
  PageControl1_->addTab(TabSheet1_, QString());

  TabSheet2_ = new QWidget;
  TabSheet2_->setObjectName("TabSheet2");
  auto* secondLayout = new QVBoxLayout(TabSheet2_);
  secondLayout->setContentsMargins(4, 4, 4, 0);
  secondLayout->setSpacing(0);
  ListView1_ = addList(TabSheet2_, "ListView1", "24012", "24014");
  secondLayout->addWidget(ListView1_, 1);
  Panel1_ = new QFrame(TabSheet2_);
  Panel1_->setObjectName("Panel1");
  Panel1_->setFrameShape(QFrame::NoFrame);
  Panel1_->setFixedHeight(kPanelHeight);
  auto* panelLayout = new QVBoxLayout(Panel1_);
  panelLayout->setContentsMargins(4, 3, 4, 3);
  panelLayout->setSpacing(2);
  lblname_ = new QLabel(Panel1_);
  lblname_->setObjectName("lblname");
  memodesc_ = new QLabel(Panel1_);
  memodesc_->setObjectName("memodesc");
  for (QLabel* label : {lblname_, memodesc_}) {
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    panelLayout->addWidget(label);
  }
  panelLayout->addStretch(1);
  secondLayout->addWidget(Panel1_);
  PageControl1_->addTab(TabSheet2_, QString());
  PageControl1_->setCurrentIndex(0);

  BitBtn1_ = new QPushButton(this);
  BitBtn1_->setObjectName("BitBtn1");
  BitBtn1_->setGeometry(
      kClientWidth - kMargin - kButtonWidth,
      kMargin + kPagesHeight + (kClientHeight - kMargin - kPagesHeight - kButtonHeight) / 2,
      kButtonWidth, kButtonHeight);
  connect(BitBtn1_, &QPushButton::clicked, this, &QWidget::close);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, &QWidget::close);

  processPicture_ = CommandPicture(CommandPictureId::Details);
  filePicture_ = CheckedDocumentPicture();

  FormCreate();
}

QTreeWidget* Tfrmdlls::addList(QWidget* page, const char* name, const char* firstColumnId,
                               const char* secondColumnId) {
  auto* list = new QTreeWidget(page);
  list->setObjectName(name);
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
  list->viewport()->installEventFilter(this);
  return list;
}

void Tfrmdlls::FormCreate() {
  setWindowTitle(PlainText("14009"));
  BitBtn1_->setText(MnemonicText("10014"));
  PageControl1_->setTabText(0, MnemonicText("24031"));
  PageControl1_->setTabText(1, MnemonicText("24032"));
  for (QTreeWidget* list : {lvinfo_, ListView1_}) {
    list->setHeaderLabels({PlainText(list->property("firstColumnId").toByteArray().constData()),
                           PlainText(list->property("secondColumnId").toByteArray().constData())});
  }
}

void Tfrmdlls::loadProcess(std::uint32_t processId, sampling::ProcessList& rows) {
  ShownProcessID_ = processId;
  SourceList_ = &rows;
  FillModules();
}

void Tfrmdlls::showProcess(std::uint32_t processId, sampling::ProcessList& rows) {
  loadProcess(processId, rows);
  if (isVisible()) return;
  // Centred over the main window the first time; afterwards it comes back where it was left.
  if (!placed_) {
    placed_ = true;
    if (QWidget* owner = parentWidget()) {
      const QRect over = owner->window()->frameGeometry();
      move(over.center() - QPoint(width() / 2, height() / 2));
    }
  }
  show();
}

void Tfrmdlls::FillModules() {
  ListView1_->clear();
  QList<QTreeWidgetItem*> items;
  for (const sampling::ModuleRow& module :
       sampling::ModuleRows(processes_, ShownProcessID_, app::GlobalVars().Syntax)) {
    items.append(new QTreeWidgetItem(QStringList{FromUtf8(module.name), FromUtf8(module.path)}));
  }
  ListView1_->addTopLevelItems(items);
  FillGeneralInformation();
}

void Tfrmdlls::FillGeneralInformation() {
  lvinfo_->clear();
  if (!SourceList_) return;
  const sampling::DetailsEnvironment environment{system_, files_, app::GlobalVars(),
                                                 QLocale().groupSeparator().toStdString()};
  QList<QTreeWidgetItem*> items;
  for (const sampling::DetailRow& row :
       sampling::GeneralInformationRows(*SourceList_, ShownProcessID_, environment)) {
    auto* item = new QTreeWidgetItem(QStringList{FromUtf8(row.caption), FromUtf8(row.value)});
    if (row.picture == sampling::kProcessSectionPicture) item->setIcon(0, processPicture_);
    if (row.picture == sampling::kFileSectionPicture) item->setIcon(0, filePicture_);
    items.append(item);
  }
  lvinfo_->addTopLevelItems(items);
}

void Tfrmdlls::ListView1Click() {
  const QList<QTreeWidgetItem*> selected = ListView1_->selectedItems();
  if (selected.isEmpty()) return;
  const platform::TFileInfo info =
      sampling::ReadVersionInfo(files_, selected.first()->text(1).toStdString());
  lblname_->setText(FromUtf8(info.ProductName));
  memodesc_->setText(FromUtf8(info.FileDescription));
}

bool Tfrmdlls::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
      (watched == lvinfo_->viewport() || watched == ListView1_->viewport())) {
    ListView1Click();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace ui
