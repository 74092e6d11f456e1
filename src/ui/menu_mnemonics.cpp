// SPDX-License-Identifier: MIT
#include "ui/menu_mnemonics.h"

#include <QAction>
#include <QVariant>

#include <algorithm>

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

// Han characters, kana and Hangul are typed through an input method, never with one key: no
// Alt+key reaches them.
bool typedThroughInputMethod(QChar c) {
  switch (c.script()) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Hangul:
      return true;
    default:
      return false;
  }
}

bool isAsciiLetter(QChar c) {
  return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
         (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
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
    return c != QLatin1Char('&') && c.isLetterOrNumber() && !typedThroughInputMethod(c) &&
           !taken.contains(c.toLower());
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
  if (chosen < 0) {
    // A caption in Chinese or Japanese gets a Latin letter after it in brackets, as those
    // desktops write it ("ファイル(&F)"): the preferred one, else the first free one.
    if (!std::any_of(caption.begin(), caption.end(), typedThroughInputMethod)) return caption;
    QChar letter;
    if (!preferred.isNull() && isAsciiLetter(preferred) && !taken.contains(preferred.toLower())) {
      letter = preferred.toLower();
    }
    for (char c = 'a'; letter.isNull() && c <= 'z'; ++c) {
      if (!taken.contains(QLatin1Char(c))) letter = QLatin1Char(c);
    }
    if (letter.isNull()) return caption;
    taken.insert(letter);
    return caption + QStringLiteral("(&") + letter.toUpper() + QLatin1Char(')');
  }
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
      const QString caption = action->text();
      const QString marked = withMnemonic(caption, letter.isEmpty() ? QChar() : letter[0], taken);
      action->setText(marked);
      // A toolbar button shows the caption without its bracketed letter.
      if (marked.size() > caption.size() + 2 && marked.endsWith(QLatin1Char(')')) &&
          marked.startsWith(caption)) {
        action->setIconText(caption);
      }
    }
  }
}

}  // namespace ui
