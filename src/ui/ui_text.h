// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <string>
#include <string_view>

#include "base/text_catalogue.h"
#include "base/text_ids.h"
#include "ui/platform_texts.h"

namespace ui {

/// The catalogue's text of `id` (one of `app/text_ids.h`) for a caption with mnemonics, menu
/// items and buttons: the catalogue doubles every "&", so none underlines a letter. `first`
/// replaces "%s". User-interface thread; the catalogue must be installed.
inline QString uiText(const char* id, std::string_view first = {}) {
  return QString::fromStdString(base::lookupText(id, first));
}

/// The same for plain text (window titles, labels, column headers, message boxes), which shows
/// "&" as it is. `first` and `second` replace "%s" and "%s2" and are shown exactly as they are:
/// the catalogue doubles every "&" of the filled text, and undoing that from the left gives each
/// one back, so that a name holding "&&" or "&amp;" reads as it does outside.
inline QString plainUiText(const char* id, std::string_view first = {},
                           std::string_view second = {}) {
  return QString::fromStdString(base::lookupText(id, first, second))
      .replace(QStringLiteral("&&"), QStringLiteral("&"));
}

/// What the user is told when the desktop's opener could not open `what` (an address, a file or a
/// folder, shown as it is): the opener's reason when it gave one, else that no browser could be
/// started. On Windows, the shell's words: that Windows could not open it, and the system's reason
/// on a line of its own.
inline QString openFailureText(const QString& what, const std::string& reason) {
#ifdef Q_OS_WIN
  QString message = plainUiText(kNoBrowserTextId, what.toStdString());
  if (!reason.empty()) message += "\n" + QString::fromStdString(reason);
  return message;
#else
  if (reason.empty()) return plainUiText(kNoBrowserTextId, what.toStdString());
  return plainUiText(base::kTextOpenFailed, what.toStdString(), reason);
#endif
}

}  // namespace ui
