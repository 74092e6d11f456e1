// SPDX-License-Identifier: MIT
#pragma once

#include <QMessageBox>
#include <QString>

#include <string_view>

namespace ui {

/// Outside text (a process's name, a window title, a path, a version string) as the window draws
/// it: every bidirectional-control character (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066
/// to U+2069) is replaced by a visible marker such as "‹U+202E›". Such a character reorders what
/// is drawn after it, so that "zz<U+202E>exe.txt" would read "zztxt.exe"; the marker shows what
/// is really there. Any thread.
QString visibleText(const QString& text);
/// The same for UTF-8 text from the core.
QString visibleText(std::string_view utf8);

/// A tooltip that shows `text` exactly as it is. A tooltip takes a text that looks like markup
/// ("<b>Bold</b> &amp; x") for rich text and would render it; this one is rich text that draws
/// every character of `text` literally, on one line per line of `text`. Any thread.
QString plainToolTip(const QString& text);

/// Shows a modal message box and returns the button chosen. Its text is shown as plain text
/// whatever it holds, so that markup in a name ("<font color=#efefef>") is read, never rendered.
/// Every message and question of the tool goes through here (or sets the same format).
/// User-interface thread.
/// `defaultButton` is the one that Enter chooses (Qt's choice when `NoButton`).
QMessageBox::StandardButton showMessageBox(
    QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text,
    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

}  // namespace ui
