// SPDX-License-Identifier: MIT
// The window in each shipped language, as a first start on a desktop of that language opens it:
// the language chosen by the locale, the menus' titles in it, a mnemonic of its own for every
// item of a menu, and the layout direction of its script. Run on an X server of its own, so that
// the real platform's fonts draw Arabic and Japanese.
#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "base/environment.h"
#include "base/text_catalogue.h"
#include "base/text_utils.h"
#include "ui/main_window.h"
#include "ui/menu_mnemonics.h"
#include "ui/shipped_files.h"
#include "ui/window_fixture.h"

namespace {

namespace fs = std::filesystem;

// The text of `id` in a language file's content (first entry, blanks trimmed).
QString textIn(const std::string& content, const std::string& id) {
  for (const std::string& line : base::splitLines(content)) {
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos && base::trim(line.substr(0, equals)) == id) {
      return QString::fromStdString(std::string(base::trim(line.substr(equals + 1))));
    }
  }
  return {};
}

QString withoutMnemonic(QString caption) {
  // The bracketed letter of a Chinese or Japanese caption ("ファイル(&F)").
  caption.remove(QRegularExpression(QStringLiteral("\\(&[A-Z]\\)$")));
  caption.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  caption.remove(QLatin1Char('&'));
  caption.replace(QStringLiteral("\x01"), QStringLiteral("&"));
  return caption;
}

// Every menu of the bar and below, with the items it shows.
void collectMenus(const QList<QAction*>& actions, QList<QList<QAction*>>& menus) {
  menus.append(actions);
  for (QAction* action : actions) {
    if (action->menu()) collectMenus(action->menu()->actions(), menus);
  }
}

}  // namespace

class LanguagesWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void theWindowOpensInTheDesktopLanguage_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("desktopLocale");
    QTest::addColumn<bool>("rightToLeft");
    QTest::addColumn<QString>("helpPage");
    struct Row {
      const char* name;
      const char* file;
      const char* desktopLocale;
      bool rightToLeft;
      const char* helpPage;
    };
    const Row rows[] = {
        {"Arabic", "arabic.lng", "ar_EG.UTF-8", true, "ar/Ostrel.html"},
        {"Japanese", "japanese.lng", "ja_JP.UTF-8", false, "ja/Ostrel.html"},
        {"German", "german.lng", "de_AT.UTF-8", false, "de/Ostrel.html"},
        {"French", "french.lng", "fr_CA.UTF-8", false, "fr/Ostrel.html"},
        {"Spanish", "spanish.lng", "es_MX.UTF-8", false, "es/Ostrel.html"},
        {"Brazilian Portuguese", "brazilian_portuguese.lng", "pt_BR.UTF-8", false,
         "pt_BR/Ostrel.html"},
        {"Italian", "italian.lng", "it_IT.UTF-8", false, "it/Ostrel.html"},
        {"Polish", "polish.lng", "pl_PL.UTF-8", false, "pl/Ostrel.html"},
        {"Russian", "russian.lng", "ru_RU.UTF-8", false, "ru/Ostrel.html"},
        {"Simplified Chinese", "chinese_simplified.lng", "zh_CN.UTF-8", false, "zh_CN/Ostrel.html"},
        {"English", "english.lng", "en_GB.UTF-8", false, "Ostrel.html"},
    };
    for (const Row& row : rows) {
      QTest::newRow(row.name) << QString(row.file) << QString(row.desktopLocale) << row.rightToLeft
                              << QString(row.helpPage);
    }
  }

  void theWindowOpensInTheDesktopLanguage() {
    QFETCH(QString, file);
    QFETCH(QString, desktopLocale);
    QFETCH(bool, rightToLeft);
    QFETCH(QString, helpPage);
    testsupport::WindowFixture f;
    testsupport::FakeDesktop& d = f.desktop;
    for (const char* folder : {"languages", "help"}) {
      const fs::path source = fs::path(TM_SOURCE_DIR) / folder;
      for (const auto& entry : fs::recursive_directory_iterator(source)) {
        if (!entry.is_regular_file()) continue;
        d.fileSystem.addFile(
            "/opt/tm/" + std::string(folder) + "/" + fs::relative(entry.path(), source).string(),
            testsupport::shippedFile(entry.path().string()));
      }
    }
    // The fixture's own start stored English; an empty value is a first start again.
    d.registry.openKey(platform::Hive::CurrentUser, base::kSuiteKey, true)
        ->writeString("Language", "");
    d.folders.setEnvironmentVariable("LANG", desktopLocale.toStdString());
    base::installEnvironment(base::buildEnvironment(d.folders, d.fileSystem, d.registry));
    QCOMPARE(QString::fromStdString(
                 d.registry.openKey(platform::Hive::CurrentUser, base::kSuiteKey, false)
                     ->readString("Language")
                     .value_or("")),
             file);

    ui::MainWindow& window = f.window();
    window.setSaveFailureHandler([](const QString&) { return false; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const Qt::LayoutDirection expected = rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
    QCOMPARE(QApplication::layoutDirection(), expected);
    QCOMPARE(window.layoutDirection(), expected);

    // The first status panel's text lies inside the bar, whichever end it begins at.
    window.resize(900, 600);
    const QLabel* first = window.statusPanels()[0];
    QTRY_VERIFY(
        window.statusBar()->rect().contains(first->contentsRect().translated(first->pos())));

    const std::string content =
        testsupport::shippedFile(TM_SOURCE_DIR "/languages/" + file.toStdString());
    QStringList titles;
    for (QAction* action : window.menuBar()->actions()) titles << withoutMnemonic(action->text());
    for (const char* id : {"10001", "10002", "10003", "10004"}) {
      QVERIFY2(titles.contains(textIn(content, id)), qPrintable(titles.join(u'|')));
    }
    QCOMPARE(window.windowTitle(), textIn(content, "24001"));

    // The help opens at its contents page in the language, where the help has one.
    window.command(ui::Command::HelpContents).trigger();
    QCOMPARE(testsupport::openedAddresses(d.services),
             QList<QUrl>{QUrl::fromLocalFile("/opt/tm/help/" + helpPage)});

    // Each menu's mnemonics are its own.
    QList<QList<QAction*>> menus;
    collectMenus(window.menuBar()->actions(), menus);
    for (const QList<QAction*>& menu : menus) {
      std::map<QChar, QString> taken;
      for (QAction* action : menu) {
        if (action->isSeparator() || !action->isVisible()) continue;
        const QChar letter = ui::mnemonicOf(action->text());
        if (letter.isNull()) continue;
        // A letter that one key types: no Han character or kana.
        QVERIFY2(letter.script() != QChar::Script_Han &&
                     letter.script() != QChar::Script_Hiragana &&
                     letter.script() != QChar::Script_Katakana,
                 qPrintable(action->text()));
        // A toolbar button shows the caption without the bracketed letter.
        static const QRegularExpression bracketed(QStringLiteral("\\(&[A-Z]\\)$"));
        if (bracketed.match(action->text()).hasMatch()) {
          QCOMPARE(action->iconText() + "(&" + letter.toUpper() + ")", action->text());
        }
        const auto [at, fresh] = taken.emplace(letter, action->text());
        QVERIFY2(fresh, qPrintable(action->text() + " and " + at->second));
      }
    }

    // On a real display the script's characters have a font (the test packages carry one).
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
      const QFontDatabase::WritingSystem system = file == "arabic.lng"     ? QFontDatabase::Arabic
                                                  : file == "japanese.lng" ? QFontDatabase::Japanese
                                                                           : QFontDatabase::Latin;
      QVERIFY2(!QFontDatabase::families(system).isEmpty(), "no font draws the language's script");
    }
    window.close();
  }
};

QTEST_MAIN(LanguagesWindowTest)
#include "languages_window_test.moc"
