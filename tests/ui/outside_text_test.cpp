// SPDX-License-Identifier: MIT
// Outside text (a window title, a program's name) shown as it is in every place of the window
// that shows it: the questions, the info panel, the cut cell's tooltip. Each display escapes once,
// for what that display interprets, and no more.
#include <QAction>
#include <QLabel>
#include <QTest>
#include <QTextDocument>

#include "ui/info_panel.h"
#include "ui/main_window.h"
#include "ui/outside_text.h"
#include "ui/window_fixture.h"

using testsupport::fakeProcess;
using testsupport::WindowFixture;
using ui::Command;

namespace {

// The names every case runs with: ampersands alone and doubled, markup, entities.
void addNames() {
  QTest::addColumn<QString>("name");
  QTest::newRow("ampersand") << QStringLiteral("Tom & Jerry");
  QTest::newRow("doubled ampersand") << QStringLiteral("A && B");
  QTest::newRow("ampersand before a letter") << QStringLiteral("&Write");
  QTest::newRow("markup and an entity") << QStringLiteral("<b>Bold</b> &amp; <i>x</i>");
  QTest::newRow("entities only") << QStringLiteral("&lt;tag&gt; &#38;");
  QTest::newRow("trailing ampersand") << QStringLiteral("end&");
}

// The text a question showed, with the name in it exactly once and in no changed spelling.
void expectNamedAsItIs(const QStringList& questions, const QString& name) {
  QCOMPARE(questions.size(), 1);
  const QString& question = questions.front();
  QVERIFY2(question.contains(name), qPrintable(question));
  QString doubled = name;
  doubled.replace(QLatin1Char('&'), QStringLiteral("&&"));
  if (doubled != name) QVERIFY2(!question.contains(doubled), qPrintable(question));
}

}  // namespace

class OutsideTextTest : public QObject {
  Q_OBJECT
 private slots:
  void questionsNameTheProcessAsItIs_data() {
    addNames();
    QTest::addColumn<int>("command");
  }

  void questionsNameTheProcessAsItIs() {
    QFETCH(QString, name);
    for (Command command : {Command::EndProcess, Command::BlockProcess, Command::EndProcessTree,
                            Command::PriorityHigh}) {
      WindowFixture f;
      f.addRow(fakeProcess(40, "/usr/bin/editor"), name.toStdString());
      QVERIFY(f.select(40));
      f.window().command(command).trigger();
      expectNamedAsItIs(f.questions, name);
      QVERIFY(f.actions().empty());  // answered No
    }
  }

  void infoPanelShowsTheNameAsItIs_data() { addNames(); }

  void infoPanelShowsTheNameAsItIs() {
    QFETCH(QString, name);
    WindowFixture f;
    f.addRow(fakeProcess(41, "/usr/bin/editor"), name.toStdString());
    QVERIFY(f.select(41));
    bool found = false;
    for (const QLabel* label : f.window().infoPanel()->findChildren<QLabel*>()) {
      if (!label->text().contains(name)) continue;
      found = true;
      // A label that took its text for markup or for a mnemonic would show something else.
      QCOMPARE(label->textFormat(), Qt::PlainText);
      QVERIFY(!label->buddy());
    }
    QVERIFY2(found, "no label of the info panel shows the name");
  }

  void aToolTipShowsTheTextAsItIs_data() { addNames(); }

  void aToolTipShowsTheTextAsItIs() {
    QFETCH(QString, name);
    const QString tip = ui::plainToolTip(name + "\nsecond line");
    // A tooltip renders a text that might be rich text as rich text.
    QVERIFY(Qt::mightBeRichText(tip));
    QTextDocument document;
    document.setHtml(tip);
    QCOMPARE(document.toPlainText(), name + "\nsecond line");
  }
};

QTEST_MAIN(OutsideTextTest)
#include "outside_text_test.moc"
