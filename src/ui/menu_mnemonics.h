// SPDX-License-Identifier: MIT
#pragma once

#include <QChar>
#include <QList>
#include <QSet>
#include <QString>

class QAction;
class QMenuBar;
class QWidget;

namespace ui {

/// `caption` (a text with "&&" for every "&" it shows, as the catalogue gives it) with one
/// mnemonic: an "&" before the first occurrence of `preferred` (letters compared without case)
/// whose letter is not in `taken`, else before the first letter or digit that is not; the chosen
/// letter, in lower case, goes into `taken`. Characters typed through an input method (Han, kana,
/// Hangul) are no mnemonics: a caption with such characters and no other free letter gets a
/// Latin letter in brackets after it ("ファイル(&F)"), `preferred` when free, else the first free
/// one. A caption that already has a mnemonic, or has no letter left, comes back as it is.
QString withMnemonic(const QString& caption, QChar preferred, QSet<QChar>& taken);

/// The mnemonic of a caption in the form above, in lower case; a null character when it has
/// none.
QChar mnemonicOf(const QString& caption);

/// Gives every visible item of `actions` (one menu or menu bar) a mnemonic of its own. The
/// letter of an item is its "mnemonic" property (a one-letter string) when set and free, so that
/// the usual letters come first in the catalogue's own language.
void assignMnemonics(const QList<QAction*>& actions);

}  // namespace ui
