// SPDX-License-Identifier: MIT
// Outside text (a window title, a program's name) shown as it is in every place of the window
// that shows it: the questions, the info panel, the cut cell's tooltip. Each display escapes once,
// for what that display interprets, and no more.
#include <QAction>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTest>
#include <QTextDocument>

#include <filesystem>

#ifdef TM_TEST_LINUX_BACKEND
#include "platform/posix/x11_window_source.h"
#include "support/private_x_server.h"
#include "support/test_support.h"
#endif
#include "ui/info_panel.h"
#include "ui/main_window.h"
#include "ui/outside_text.h"
#include "ui/process_list_view.h"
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

#ifdef TM_TEST_LINUX_BACKEND
  // The reported case as it comes: the title of a real X window names its process's row, and the
  // questions about that row name it exactly as the window's title reads.
  void aRealWindowsTitleNamesItsRowInTheQuestionsAsItIs() {
    if (!testsupport::PrivateXServer::available()) QSKIP("Xvfb is not installed");
    testsupport::PrivateXServer server;
    QVERIFY(server.startOnFreeNumber("320x240x24", 5000));
    testsupport::TempDir dir;
    const QString title = QStringLiteral("<b>Bold</b> &amp; <i>x</i> && &W");
    testsupport::ChildProcess titled(dir, TM_X_WINDOW_CHILD, testsupport::uniqueName("tmtitled"),
                                     {server.display(), title.toStdString(), dir.file("ready")});
    QVERIFY(titled.waitUntilRunning());
    QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(dir.file("ready")), 10000);

    WindowFixture f;
    const auto id = static_cast<std::uint32_t>(titled.pid());
    f.processes.add(fakeProcess(id, "/usr/bin/titled"));
    testsupport::FakeDesktop& d = f.desktop;
    platform::posix::X11WindowSource windows(server.display());
    ui::Backend backend{f.processes, d.registry, d.folders, d.clock,   d.fileSystem,
                        d.files,     d.load,     windows,   d.services};
    ui::MainWindow window(backend);
    QStringList questions;
    window.setQuestionHandler([&](const QString& question) {
      questions << question;
      return false;
    });
    window.show();
    const auto nameOfRow = [&]() -> QString {
      const auto locked = window.rows().read();
      for (std::size_t i = 0; i < locked.size(); ++i) {
        if (locked.at(i).processId == id) return QString::fromStdString(locked.at(i).name);
      }
      return {};
    };
    QTRY_COMPARE_WITH_TIMEOUT(nameOfRow(), title, 15000);
    ui::ProcessListView* view = window.processList();
    for (int row = 0; row < view->model()->rowCount(); ++row) {
      const QModelIndex index = view->model()->index(row, 0);
      if (index.data().toString() != title) continue;
      view->selectionModel()->setCurrentIndex(
          index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    QVERIFY(view->selectedRecord() != nullptr);
    for (Command command : {Command::EndProcess, Command::BlockProcess}) {
      questions.clear();
      window.command(command).trigger();
      expectNamedAsItIs(questions, title);
    }
    window.close();
  }
#endif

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
