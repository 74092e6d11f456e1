// SPDX-License-Identifier: MIT
#include "ui/info_panel.h"
#include "base/text_ids.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>

#include "base/text_catalogue.h"
#include "base/text_utils.h"
#include "sampling/exe_info.h"
#include "sampling/proc_data.h"
#include "sampling/process_list.h"
#include "ui/contrast.h"
#include "ui/outside_text.h"
#include "ui/pictures.h"
#include "ui/ui_text.h"

namespace ui {

namespace {

// The height of a line of text in the design's 11-pixel font; a larger desktop font moves the
// lines down and makes the panel higher.
constexpr int kDesignLineHeight = 13;
constexpr int kLinkGap = 10;
const QColor kFrameColour(160, 196, 235);
const QColor kIntegrityColour(176, 0, 0);  // dark red: a warning that reads on white

/// Nearest integer, halves to the even neighbour.
int roundHalfEven(double value) {
  const double floor = std::floor(value);
  const double fraction = value - floor;
  double rounded = fraction < 0.5 ? floor : floor + 1;
  if (fraction == 0.5 && std::fmod(floor, 2.0) == 0) rounded = floor;
  return static_cast<int>(rounded);
}

struct Verdict {
  int badge;
  const char* textId;
};

Verdict verdictOf(std::int32_t rating) {
  if (rating >= 80) return {kBadgeDangerous, base::kTextDangerous};
  if (rating >= 60) return {kBadgePossiblyDangerous, base::kTextPossiblyDangerous};
  if (rating >= 40) return {kBadgeUnknown, base::kTextNeutral};
  if (rating >= 20) return {kBadgeProbablySafe, base::kTextProbablySafe};
  if (rating >= 0) return {kBadgeSafe, base::kTextSafe};
  return {kBadgeUnknown, base::kTextNotRated};
}

/// An underlined text in the highlight colour that acts as a button: the mouse, Space and Enter
/// activate it, Tab reaches it, and it shows the focus while it has it.
class LinkButton final : public QAbstractButton {
 public:
  explicit LinkButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
  }

  QSize sizeHint() const override {
    // One pixel either side leaves room for the focus frame.
    const QSize text = fontMetrics().size(Qt::TextShowMnemonic, this->text());
    return {text.width() + 2, text.height() + 2};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The highlight colour, as far as it reads as text on the panel.
    painter.setPen(withContrast(palette().color(QPalette::Highlight),
                                palette().color(QPalette::Window), kTextContrast));
    painter.drawText(rect().adjusted(1, 1, -1, -1),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, text());
    if (hasFocus()) {
      QStyleOptionFocusRect option;
      option.initFrom(this);
      option.backgroundColor = palette().color(QPalette::Window);
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
  }

  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      click();
      return;
    }
    QAbstractButton::keyPressEvent(event);
  }
};

}  // namespace

InfoPanel::InfoPanel(platform::FileInfoSource& files, std::function<QIcon(std::int32_t)> largeIcon,
                     QWidget* parent)
    : QFrame(parent), files_(files), largeIcon_(std::move(largeIcon)) {
  setObjectName(QStringLiteral("infoPanel"));
  setFrameShape(QFrame::NoFrame);
  icon_ = addLabel("icon", QRect(11, 20, 32, 32));
  name_ = addLabel("name", QRect(64, 16, 486, 13));
  QFont bold = name_->font();
  bold.setBold(true);
  name_->setFont(bold);
  product_ = addLabel("product", QRect(64, 33, 161, 41));
  product_->setWordWrap(true);
  company_ = addLabel("company", QRect(232, 33, 318, 40));
  company_->setWordWrap(true);
  integrity_ = addLabel("integrity", QRect(64, 60, 486, 13));
  integrity_->hide();
  verdictBadge_ = addLabel("verdictBadge", QRect(64, 74, 17, 16));
  verdict_ = addLabel("verdict", QRect(83, 75, 0, 0));
  commentLink_ = addLink("commentLink", 187, 74);
  moreInfoLink_ = addLink("moreInfoLink", 263, 74);
  connect(commentLink_, &QAbstractButton::clicked, this, &InfoPanel::commentRequested);
  connect(moreInfoLink_, &QAbstractButton::clicked, this, &InfoPanel::webLookupRequested);

  for (QWidget* untilSelected :
       std::initializer_list<QWidget*>{verdictBadge_, verdict_, commentLink_, moreInfoLink_}) {
    untilSelected->hide();
  }
  product_->setText(plainUiText(base::kTextNoItemSelected));
  applyColours();
  layOutRows();
  resize(566, height());
}

void InfoPanel::layOutRows() {
  // At the design font these are the design's places; each line grows with the desktop's font.
  const int line = std::max(kDesignLineHeight, fontMetrics().height());
  const int nameTop = 16;
  const int linesTop = nameTop + line + 4;
  const int verdictTop = linesTop + 3 * line + 2;
  name_->setGeometry(name_->x(), nameTop, name_->width(), line);
  product_->setGeometry(product_->x(), linesTop, product_->width(), 3 * line + 2);
  company_->setGeometry(company_->x(), linesTop, company_->width(), 3 * line + 1);
  verdictBadge_->move(verdictBadge_->x(), verdictTop);
  verdict_->move(verdict_->x(), verdictTop + 1);
  commentLink_->move(commentLink_->x(), verdictTop);
  moreInfoLink_->move(moreInfoLink_->x(), verdictTop);
  setFixedHeight(verdictTop + std::max(kHeight - 74, line + 9));
}

QLabel* InfoPanel::addLabel(const char* name, const QRect& geometry) {
  auto* label = new QLabel(this);
  label->setObjectName(QLatin1String(name));
  // Names and version texts come from files and processes: never let them be read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setGeometry(geometry);
  return label;
}

QAbstractButton* InfoPanel::addLink(const char* name, int x, int y) {
  auto* link = new LinkButton(this);
  link->setObjectName(QLatin1String(name));
  link->move(x, y);
  return link;
}

InfoPanel::Shown InfoPanel::copyOf(const sampling::ProcessRecord& record) {
  return {record.processId, record.name,   record.exePath,   record.exeName,
          record.iconIndex, record.rating, record.integrity, record.integrityReason};
}

void InfoPanel::showRecord(const sampling::ProcessRecord* record) {
  if (record != nullptr) display(copyOf(*record));
}

void InfoPanel::showRecord(const sampling::ProcessRecord* record,
                           const sampling::ProcessList& rows) {
  if (record == nullptr) return;
  const Shown shown = [&] {
    const sampling::ProcessList::ReadView locked = rows.read();
    return copyOf(*record);
  }();
  display(shown);
}

void InfoPanel::display(const Shown& shown) {
  icon_->clear();
  const QIcon icon = largeIcon_ ? largeIcon_(shown.iconIndex) : QIcon();
  if (!icon.isNull()) icon_->setPixmap(icon.pixmap(icon_->size(), devicePixelRatioF()));
  icon_->setAccessibleName(visibleText(shown.name));

  const platform::FileVersionInfo info =
      sampling::readVersionInfo(files_, shown.processId, shown.exePath);

  std::string name = shown.name;
  if (shown.processId != 0 && !base::equalsNoCase(shown.exeName, "System")) {
    name += " (" + shown.exeName + ")";
  }
  // What the program is, where its name does not say it already (a package's summary).
  if (const std::string description = sampling::descriptionText(info);
      !description.empty() && description != shown.name) {
    name += " - " + description;
  }
  name_->setText(visibleText(name));
  const QString unknown = plainUiText(base::kTextUnknown);
  const auto line = [&unknown](const char* labelId, const std::string& value) {
    return plainUiText(labelId) + QLatin1Char(' ') + (value.empty() ? unknown : visibleText(value));
  };
  product_->setText(line(base::kTextProductLabel, info.productName));
  company_->setText(line(base::kTextCompanyLabel, info.companyName));

  commentLink_->setText(uiText(base::kTextCommentItLink));
  moreInfoLink_->setText(uiText(base::kTextMoreInfoLink));
  for (QAbstractButton* link : {commentLink_, moreInfoLink_}) {
    link->setAccessibleName(link->text().replace(QStringLiteral("&&"), QStringLiteral("&")));
    link->adjustSize();
    link->show();
  }
  verdictBadge_->show();
  verdict_->show();
  showVerdict(shown.rating);
  placeLinks();
  showIntegrity(shown.integrity, shown.integrityReason);
}

void InfoPanel::updateIntegrity(const sampling::ProcessRecord& record) {
  if (record.integrity != shownIntegrity_) showIntegrity(record.integrity, record.integrityReason);
}

void InfoPanel::showIntegrity(std::uint32_t integrity, const std::string& reason) {
  // A flagged process's product and company keep two lines; the third says what was found,
  // beside the database's verdict, which stays as it is.
  const bool flagged = integrity != 0;
  shownIntegrity_ = integrity;
  // Lines as tall as the desktop's font makes them (the design's 13 pixels at the least).
  const int line = std::max(kDesignLineHeight, fontMetrics().height());
  product_->resize(product_->width(), flagged ? 2 * line : 3 * line + 2);
  company_->resize(company_->width(), flagged ? 2 * line : 3 * line + 1);
  integrity_->setGeometry(integrity_->x(), product_->y() + 2 * line + 1, integrity_->width(), line);
  integrityText_ =
      flagged ? plainUiText(base::kTextIntegrity) + QStringLiteral(": ") + visibleText(reason)
              : QString();
  integrity_->setToolTip(integrityText_);
  integrity_->setAccessibleName(integrityText_);
  integrity_->setVisible(flagged);
  layOutLines();
}

void InfoPanel::showVerdict(std::int32_t rating) {
  const Verdict verdict = verdictOf(rating);
  const QString text = plainUiText(verdict.textId);
  verdictBadge_->setPixmap(badgePicture(verdict.badge, 16));
  verdictBadge_->setAccessibleName(text);
  verdict_->setText(text);
  verdict_->adjustSize();
}

void InfoPanel::placeLinks() {
  commentLink_->move(verdict_->x() + verdict_->width() + kLinkGap, commentLink_->y());
  moreInfoLink_->move(commentLink_->x() + commentLink_->width() + kLinkGap, moreInfoLink_->y());
}

void InfoPanel::layOutLines() {
  const int nameWidth = width() - 80;
  const int lineWidth = roundHalfEven(nameWidth / 2.0 - 5);
  const int companyLeft = roundHalfEven(nameWidth / 2.0 + 5) + name_->x();
  // Too narrow for the lines: they keep their sizes until the panel is wide enough again.
  if (nameWidth < 0 || lineWidth < 0) return;
  name_->resize(nameWidth, name_->height());
  product_->resize(lineWidth, product_->height());
  company_->setGeometry(companyLeft, company_->y(), lineWidth, company_->height());
  integrity_->resize(nameWidth, integrity_->height());
  integrity_->setText(
      integrity_->fontMetrics().elidedText(integrityText_, Qt::ElideRight, nameWidth));
}

void InfoPanel::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  layOutLines();
}

void InfoPanel::applyColours() {
  // From the palette the panel inherits, not its own, which holds the colours set before.
  applyColours(parentWidget() ? parentWidget()->palette() : QApplication::palette(this));
}

void InfoPanel::applyColours(const QPalette& inherited) {
  if (applyingColours_) return;
  applyingColours_ = true;
  QPalette colours = inherited;
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    const QColor background = inherited.color(group, QPalette::Base);
    colours.setColor(group, QPalette::Window, background);
    colours.setColor(
        group, QPalette::WindowText,
        withContrast(inherited.color(group, QPalette::Text), background, kTextContrast));
  }
  setPalette(colours);
  QPalette warning = colours;
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    warning.setColor(
        group, QPalette::WindowText,
        withContrast(kIntegrityColour, colours.color(group, QPalette::Window), kTextContrast));
  }
  integrity_->setPalette(warning);
  applyingColours_ = false;
}

void InfoPanel::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) {
    applyColours();
  }
}

bool InfoPanel::event(QEvent* event) {
  // A widget with colours of its own hears of the desktop's new palette only so, and before
  // its parent has taken it: the application's palette is the new one.
  if (event->type() == QEvent::ApplicationPaletteChange) applyColours(QApplication::palette(this));
  return QFrame::event(event);
}

void InfoPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor background = palette().color(QPalette::Window);
  painter.fillRect(rect(), background);
  // The frame keeps the design's margins: 4 pixels left, top and right, 3 at the bottom.
  const QRect frame(4, 4, width() - 8, height() - 7);
  painter.setPen(kFrameColour);
  painter.setBrush(background);
  painter.drawRect(frame.adjusted(0, 0, -1, -1));
}

}  // namespace ui
