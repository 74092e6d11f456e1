// SPDX-License-Identifier: MIT
#include "ui/menu_mnemonics.h"

#include <QAction>
#include <QVariant>

namespace ui {
namespace {

// The positions of the characters a caption shows, skipping the "&" of every "&&" pair.
QList<qsizetype> shownPositions(const QString& caption) {
  QList<qsizetype> positions;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) ++i;
    positions.append(i);
  }
  return positions;
}

}  // namespace

QChar mnemonicOf(const QString& caption) {
  for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != QLatin1Char('&')) continue;
    if (caption[i + 1] != QLatin1Char('&')) return caption[i + 1].toLower();
    ++i;
  }
  return QChar();
}

QString withMnemonic(const QString& caption, QChar preferred, QSet<QChar>& taken) {
  if (!mnemonicOf(caption).isNull()) return caption;
  const QList<qsizetype> positions = shownPositions(caption);
  const auto free = [&](qsizetype at) {
    const QChar c = caption[at];
    return c != QLatin1Char('&') && c.isLetterOrNumber() && !taken.contains(c.toLower());
  };
  qsizetype chosen = -1;
  if (!preferred.isNull()) {
    for (qsizetype at : positions) {
      if (caption[at].toLower() == preferred.toLower() && free(at)) {
        chosen = at;
        break;
      }
    }
  }
  for (qsizetype i = 0; chosen < 0 && i < positions.size(); ++i) {
    if (free(positions[i])) chosen = positions[i];
  }
  if (chosen < 0) return caption;
  taken.insert(caption[chosen].toLower());
  QString marked = caption;
  marked.insert(chosen, QLatin1Char('&'));
  return marked;
}

void assignMnemonics(const QList<QAction*>& actions) {
  QSet<QChar> taken;
  QList<QAction*> pending;
  for (QAction* action : actions) {
    if (action->isSeparator() || action->text().isEmpty()) continue;
    const QChar existing = mnemonicOf(action->text());
    if (existing.isNull()) {
      pending.append(action);
    } else {
      taken.insert(existing);
    }
  }
  // The items with a letter of their own first, so that no earlier item takes it by chance.
  for (bool withLetter : {true, false}) {
    for (QAction* action : pending) {
      const QString letter = action->property("mnemonic").toString();
      if (letter.isEmpty() != !withLetter) continue;
      action->setText(withMnemonic(action->text(), letter.isEmpty() ? QChar() : letter[0], taken));
    }
  }
}

}  // namespace ui
