// SPDX-License-Identifier: MIT
// The commands' keys and the help page's key table come from one table: every key a command has
// on this platform is the key the built help page names for it, and the page names no other.
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include "ui/commands.h"

namespace {

// The help page's spelling of a key sequence: each key in a <kbd>, the Return key as Enter, the
// keys by their whole names.
QString helpSpelling(const QKeySequence& key) {
  QString text = key.toString(QKeySequence::PortableText);
  text.replace("Return", "Enter");
  if (text == "Del") text = "Delete";
  return "<kbd>" + text.replace("+", "</kbd>+<kbd>") + "</kbd>";
}

ui::Command commandNamed(const char* name) {
  for (int i = 0; i < ui::kCommandCount; ++i) {
    if (std::string_view(ui::commandName(static_cast<ui::Command>(i))) == name) {
      return static_cast<ui::Command>(i);
    }
  }
  return ui::Command::OpenMenuBar;
}

}  // namespace

class CommandKeysTest : public QObject {
  Q_OBJECT

 private slots:
  void theHelpPageNamesEachCommandsKeyOnThisPlatform() {
    QFile page(QStringLiteral(TM_BIN_DIR "/help/commands.html"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    QVERIFY2(!html.contains("@COMMAND_KEY_ROWS@"), "the key table was not filled in");
    const std::vector<const char*> named = ui::commandsWithKeys();
    QVERIFY(named.size() >= 5);
    for (const char* name : named) {
      const QList<QKeySequence> keys = ui::commandShortcuts(commandNamed(name));
      QVERIFY2(!keys.isEmpty() && !keys.front().isEmpty(), name);
      QVERIFY2(html.contains("<tr><td>" + helpSpelling(keys.front()) + "</td>"),
               qPrintable(QString(name) + ": " + helpSpelling(keys.front())));
    }
    // The table's rows of commands' keys are as many as the commands that have keys, plus the
    // page's own rows for keys of the list and the dialogs (the popup menu, Escape).
    const auto rows = html.count(QRegularExpression("<tr><td><kbd>"));
    QCOMPARE(rows, static_cast<qsizetype>(named.size()) + 2);
  }

  // Exit is the platform's: Ctrl+Q on Linux, Alt+F4 on Windows, whose Ctrl+Q means nothing.
  void exitHasThePlatformsKey() {
#ifdef _WIN32
    const QKeySequence expected(Qt::ALT | Qt::Key_F4);
#else
    const QKeySequence expected(Qt::CTRL | Qt::Key_Q);
#endif
    QCOMPARE(ui::commandShortcuts(ui::Command::Exit), QList<QKeySequence>{expected});
    QCOMPARE(ui::commandShortcuts(ui::Command::Properties),
             (QList<QKeySequence>{QKeySequence(Qt::ALT | Qt::Key_Return),
                                  QKeySequence(Qt::ALT | Qt::Key_Enter)}));
    QCOMPARE(ui::commandShortcuts(ui::Command::NewTask), QList<QKeySequence>{});
  }
};

QTEST_MAIN(CommandKeysTest)
#include "command_keys_test.moc"
