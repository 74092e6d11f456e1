// SPDX-License-Identifier: MIT
#include "ui/outside_text.h"

namespace ui {

namespace {

// Turns outside text into forms that Qt draws literally. The UTF-8 overload decodes and hands over
// to the QString one, which swaps each direction control for a marker. Neither plainToolTip nor
// showMessageBox calls visibleText, so a caller that wants the markers there applies it first.
bool isBidiControl(char16_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

QString visibleText(const QString& text) {
  QString shown;
  shown.reserve(text.size());
  for (const QChar c : text) {
    if (!isBidiControl(c.unicode())) {
      shown += c;
      continue;
    }
    // Padding to four digits matters for the low codes: 0x061C prints as "61c" and becomes "061C".
    const QString code = QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0');
    shown += QChar(0x2039) + QStringLiteral("U+") + code + QChar(0x203A);
  }
  return shown;
}

QString visibleText(std::string_view utf8) {
  return visibleText(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

QString plainToolTip(const QString& text) {
  if (text.isEmpty()) return text;
  return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
         QStringLiteral("</p>");
}

QMessageBox::StandardButton showMessageBox(QWidget* parent, QMessageBox::Icon icon,
                                           const QString& caption, const QString& text,
                                           QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton) {
  QMessageBox box(icon, caption, text, buttons, parent);
  // Must be set before exec(): by default Qt guesses from the content whether a text is rich.
  box.setTextFormat(Qt::PlainText);
  if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace ui
