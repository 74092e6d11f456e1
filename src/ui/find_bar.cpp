// SPDX-License-Identifier: MIT
#include "ui/find_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

#include "sampling/proc_data.h"
#include "ui/contrast.h"
#include "ui/ui_text.h"

namespace ui {

// Runs a one-line search field that reports its query by signals and leaves the filtering to its
// listener. The listener can test records with matches and report the outcome through setFound,
// which decides whether the line is tinted. Keys are caught by an event filter on the line, so
// Escape, Down and Enter act on the bar before the line sees them. The bar starts hidden, and open
// shows it.
FindBar::FindBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("findBar"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  line_ = new QLineEdit(this);
  line_->setObjectName(QStringLiteral("findQuery"));
  line_->setClearButtonEnabled(true);
  line_->setPlaceholderText(plainUiText(base::kTextFindPlaceholder));
  line_->setAccessibleName(plainUiText(base::kTextFindPlaceholder));
  line_->installEventFilter(this);
  close_ = new QToolButton(this);
  close_->setObjectName(QStringLiteral("findClose"));
  close_->setAutoRaise(true);
  close_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
  close_->setToolTip(plainUiText(base::kTextFindClose));
  close_->setAccessibleName(plainUiText(base::kTextFindClose));
  layout->addWidget(line_, 1);
  layout->addWidget(close_);
  connect(line_, &QLineEdit::textChanged, this, &FindBar::queryChanged);
  connect(close_, &QToolButton::clicked, this, &FindBar::dismiss);
  hide();
}

// Showing comes first so that the line is visible when it asks for the focus. Calling this on an
// open bar selects the old query again, so typing replaces it.
void FindBar::open() {
  show();
  line_->setFocus(Qt::ShortcutFocusReason);
  line_->selectAll();
}

// Clearing a query that is not empty emits queryChanged with an empty text, so listeners get that
// before dismissed. If the line was already empty, only dismissed is emitted.
void FindBar::dismiss() {
  line_->clear();
  hide();
  emit dismissed();
}

QString FindBar::query() const { return line_->text(); }

void FindBar::setFound(bool found) {
  if (found == found_) return;
  found_ = found;
  applyMatchColours();
}

// The flag stops a nested call, should setting the line's palette bring a palette change back to
// the bar.
void FindBar::applyMatchColours() {
  if (applyingColours_) return;
  applyingColours_ = true;
  if (found_) {
    line_->setPalette(QPalette());  // the bar's own colours again
  } else {
    // Starts from the bar's own palette and not the line's, so that repeated calls do not add tint
    // upon tint.
    QPalette colours = palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
      const QColor base = colours.color(group, QPalette::Base);
      constexpr double kTint = 0.35;
      const QColor red(230, 40, 40);
      // Each channel moves 35 percent of the way to the red: a white base (255, 255, 255) becomes
      // (246, 180, 180).
      const QColor tinted(qRound(base.red() + (red.red() - base.red()) * kTint),
                          qRound(base.green() + (red.green() - base.green()) * kTint),
                          qRound(base.blue() + (red.blue() - base.blue()) * kTint));
      colours.setColor(group, QPalette::Base, tinted);
      colours.setColor(group, QPalette::Text,
                       withContrast(colours.color(group, QPalette::Text), tinted, kTextContrast));
    }
    line_->setPalette(colours);
  }
  applyingColours_ = false;
}

void FindBar::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Only a tinted line needs new colours worked out; an untinted one has no palette of its own and
  // inherits the change.
  if (event->type() == QEvent::PaletteChange && !found_) applyMatchColours();
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == line_ && event->type() == QEvent::KeyPress) {
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Escape:
        dismiss();
        return true;
      // The rows found are what the user is after: Down and Enter go on to them, the query
      // staying in force.
      case Qt::Key_Down:
      // Returning true consumes the key, so the line does not act on Enter itself.
      case Qt::Key_Return:
      case Qt::Key_Enter:
        emit leftForRows();
        return true;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

bool FindBar::matches(const sampling::ProcessRecord& record, const QString& query) {
  if (query.isEmpty()) return true;
  const auto has = [&query](const std::string& text) {
    return QString::fromStdString(text).contains(query, Qt::CaseInsensitive);
  };
  // The id is compared as decimal text, so the query 12 matches both 412 and 1200. It is turned
  // into text only when the four fields before it do not match.
  return has(record.name) || has(record.exePath) || has(record.company) ||
         has(record.commandLine) || QString::number(record.processId).contains(query);
}

}  // namespace ui
