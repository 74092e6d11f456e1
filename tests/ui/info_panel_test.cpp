// SPDX-License-Identifier: MIT
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include <fstream>
#include <iterator>

#include "base/environment.h"
#include "base/text_catalogue.h"
#include "platform/fake/fake_file_info_source.h"
#include "platform/fake/fake_file_system.h"
#include "platform/fake/fake_folders.h"
#include "platform/fake/fake_registry.h"
#include "sampling/proc_data.h"
#include "ui/info_panel.h"
#include "ui/pictures.h"
#include "ui/ui_text.h"

namespace {

using ui::uiText;

// The executable's name is whatever follows the last slash. A path without one, such as "[System
// Process]", is kept whole: rfind gives npos, and npos + 1 wraps to 0, so substr starts at the
// first character.
sampling::ProcessRecord makeRecord(std::uint32_t id, const std::string& name,
                                   const std::string& exePath, std::int32_t rating = 0) {
  sampling::ProcessRecord record;
  record.processId = id;
  record.name = name;
  record.exePath = exePath;
  record.exeName = exePath.substr(exePath.rfind('/') + 1);
  // The program fields repeat the executable's, so a test that needs them to differ has to set
  // them on the returned record.
  record.programPath = record.exePath;
  record.programName = record.exeName;
  record.rating = rating;
  return record;
}

// One flat colour lets a test recognise the icon from a single pixel, whatever scaling it went
// through on its way to the label.
QIcon solid(const QColor& colour) {
  QPixmap pixmap(32, 32);
  pixmap.fill(colour);
  return QIcon(pixmap);
}

}  // namespace

// What a widget's tooltip shows: it is rich text that draws each character of its text.
static QString shownToolTip(const QWidget* widget) {
  QTextDocument tip;
  // Parsing the tooltip as HTML turns its entities back into characters, so the result can be
  // compared with the plain text that went in.
  tip.setHtml(widget->toolTip());
  return tip.toPlainText();
}

// Drives one InfoPanel over a fake file information source. The catalogue and the font are set
// once for the whole run, while init() and cleanup() give each test and each data row its own
// source and panel, so nothing shown in one test is left for the next. The tests find the panel's
// parts by object name through label() and link().
class InfoPanelTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // The design's places hold at the design's 11-pixel font; the desktop's own is tried below.
    QFont design = QApplication::font();
    design.setPixelSize(11);
    QApplication::setFont(design);
    platform::fake::FakeFolders folders;
    platform::fake::FakeFileSystem files;
    platform::fake::FakeRegistry registry;
    // The shipped English catalogue is read from the source tree, so the tests check the real
    // texts. Binary mode keeps its bytes as they are on disk.
    std::ifstream in(TM_SOURCE_DIR "/languages/english.lng", std::ios::binary);
    folders.setExecutablePath("/opt/tm/tasksmanager");
    // The catalogue goes into the languages folder beside the fake executable, and both have to be
    // in place before the environment is built from them.
    files.addFile("/opt/tm/languages/english.lng", std::string(std::istreambuf_iterator<char>(in),
                                                               std::istreambuf_iterator<char>()));
    base::installEnvironment(base::buildEnvironment(folders, files, registry));
    // A catalogue that did not load stops the run here: Qt Test skips the test functions when
    // initTestCase() fails. Many later checks take their expected text from uiText() too, and
    // could otherwise agree on a wrong one.
    QCOMPARE(uiText("14014"), QString("No item selected."));
  }

  void cleanupTestCase() { base::releaseEnvironment(); }

  void init() {
    // The source is made first because the panel is constructed with a reference to it.
    files_ = std::make_unique<platform::fake::FakeFileInfoSource>();
    // The icon lookup knows index 7 alone, as a red square; any other index gets a null icon.
    // largeIconOrBlank() uses both answers.
    panel_ = std::make_unique<ui::InfoPanel>(
        *files_, [](std::int32_t index) { return index == 7 ? solid(Qt::red) : QIcon(); });
    // isVisible() is true for a child only while its parents are shown too, so the visibility
    // checks need the panel on screen.
    panel_->show();
  }

  void cleanup() {
    // The panel goes before the source it was given by reference.
    panel_.reset();
    files_.reset();
  }

  void beforeAnySelectionOnlyThePromptShows() {
    QCOMPARE(panel_->objectName(), QString("infoPanel"));
    QCOMPARE(panel_->height(), 96);
    QCOMPARE(label("product")->text(), uiText("14014"));
    QVERIFY(label("name")->text().isEmpty());
    QVERIFY(label("company")->text().isEmpty());
    QVERIFY(label("icon")->pixmap().isNull());
    QVERIFY(label("verdictBadge")->isHidden() && label("verdict")->isHidden());
    QVERIFY(link("commentLink")->isHidden() && link("moreInfoLink")->isHidden());

    // With no record shown earlier, null leaves the prompt in place. The next test covers null
    // after a record, where the record stays.
    panel_->showRecord(nullptr);
    QCOMPARE(label("product")->text(), uiText("14014"));
    QVERIFY(label("verdict")->isHidden());
  }

  // Null is passed after a real record, and name, verdict, badge and links must all stay as that
  // record left them.
  void clearingTheSelectionKeepsTheLastRecord() {
    const auto record = makeRecord(77, "bash", "/usr/bin/bash", 100);
    panel_->showRecord(&record);
    panel_->showRecord(nullptr);
    QCOMPARE(label("name")->text(), QString("bash (bash)"));
    QCOMPARE(label("verdict")->text(), uiText("14040"));
    for (const char* shown : {"verdictBadge", "verdict"})
      QVERIFY2(label(shown)->isVisible(), shown);
    QVERIFY(link("commentLink")->isVisible());
    QCOMPARE(link("commentLink")->text(), QString("Comment it"));
    QCOMPARE(link("moreInfoLink")->text(),
             QString("Click here for more information about this entry"));
  }

  // The rows sit on both sides of each limit: 80, 60, 40 and 20 are the lowest ratings of their
  // verdicts, and 79, 59, 39 and 19 fall to the next one down. A rating of -1 has a text of its
  // own but shares its badge with 40 to 59.
  void verdictFollowsTheRating_data() {
    QTest::addColumn<int>("rating");
    QTest::addColumn<QString>("textId");
    QTest::addColumn<int>("badge");
    QTest::newRow("over 100") << 250 << "14040" << ui::kBadgeDangerous;
    QTest::newRow("80") << 80 << "14040" << ui::kBadgeDangerous;
    QTest::newRow("79") << 79 << "24139" << ui::kBadgePossiblyDangerous;
    QTest::newRow("60") << 60 << "24139" << ui::kBadgePossiblyDangerous;
    QTest::newRow("59") << 59 << "14038" << ui::kBadgeUnknown;
    QTest::newRow("40") << 40 << "14038" << ui::kBadgeUnknown;
    QTest::newRow("39") << 39 << "24137" << ui::kBadgeProbablySafe;
    QTest::newRow("20") << 20 << "24137" << ui::kBadgeProbablySafe;
    QTest::newRow("19") << 19 << "14036" << ui::kBadgeSafe;
    QTest::newRow("0") << 0 << "14036" << ui::kBadgeSafe;
    QTest::newRow("not rated") << -1 << "14043" << ui::kBadgeUnknown;
  }

  void verdictFollowsTheRating() {
    QFETCH(int, rating);
    QFETCH(QString, textId);
    QFETCH(int, badge);
    // The record starts at another verdict, as when a comment changes the selected row's rating.
    auto record = makeRecord(77, "bash", "/usr/bin/bash", rating >= 40 && rating < 60 ? 0 : 50);
    panel_->showRecord(&record);
    // The same record object is passed again with only its rating changed. A panel that skipped a
    // record it already shows would keep the old verdict.
    record.rating = rating;
    panel_->showRecord(&record);
    QCOMPARE(label("verdict")->text(), uiText(textId.toLatin1().constData()));
    QCOMPARE(label("verdictBadge")->pixmap().toImage(), ui::badgePicture(badge, 16).toImage());
  }

  // The file name in brackets is left out for the idle process and for "System" in either case.
  // The "Systemd" row shows that a name merely starting with "System" still gets its brackets.
  void nameLine_data() {
    QTest::addColumn<int>("processId");
    QTest::addColumn<QString>("exePath");
    QTest::addColumn<QString>("expected");
    const QString alone("Shell");
    QTest::newRow("ordinary") << 77 << QString("/usr/bin/bash") << QString("Shell (bash)");
    QTest::newRow("idle process") << 0 << QString("[System Process]") << alone;
    QTest::newRow("System") << 4 << QString("System") << alone;
    QTest::newRow("system, other case") << 4 << QString("sYSTEM") << alone;
    QTest::newRow("System as a prefix")
        << 9 << QString("/opt/Systemd") << QString("Shell (Systemd)");
    // A direction control in a file name is shown, never obeyed; markup stays text.
    QTest::newRow("right-to-left override")
        << 10 << QString::fromUtf8("/tmp/zz\u202Eexe.txt")
        << QString::fromUtf8("Shell (zz\u2039U+202E\u203Aexe.txt)");
    QTest::newRow("markup") << 11 << QString("/tmp/a<font color=#efefef>b")
                            << QString("Shell (a<font color=#efefef>b)");
  }

  void nameLine() {
    QFETCH(int, processId);
    QFETCH(QString, exePath);
    QFETCH(QString, expected);
    // The entry is named "Shell" in every row, so it cannot be mistaken for the file name that may
    // follow in brackets.
    const auto record =
        makeRecord(static_cast<std::uint32_t>(processId), "Shell", exePath.toStdString());
    panel_->showRecord(&record);
    QCOMPARE(label("name")->text(), expected);
  }

  // A package's summary tells what a program is; a Windows program's description is its name.
  void nameLineCarriesTheDescription_data() {
    // The summary is added after the name. A file description equal to the name adds nothing, and
    // in the second row the description "Shell" appears nowhere because the summary is taken.
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("fileDescription");
    QTest::addColumn<QString>("expected");
    QTest::newRow("summary") << "GNU Bourne Again SHell"
                             << ""
                             << "bash (bash) - GNU Bourne Again SHell";
    QTest::newRow("summary besides an entry's name") << "GNU Bourne Again SHell"
                                                     << "Shell"
                                                     << "bash (bash) - GNU Bourne Again SHell";
    QTest::newRow("description that is the name") << ""
                                                  << "bash"
                                                  << "bash (bash)";
    QTest::newRow("nothing") << ""
                             << ""
                             << "bash (bash)";
  }
  void nameLineCarriesTheDescription() {
    QFETCH(QString, summary);
    QFETCH(QString, fileDescription);
    QFETCH(QString, expected);
    platform::FileVersionInfo info;
    info.summary = summary.toStdString();
    info.fileDescription = fileDescription.toStdString();
    // The information is filed under the path that the record carries, and has to be there before
    // showRecord() looks it up.
    files_->setVersionInfo("/usr/bin/bash", info);
    const auto record = makeRecord(77, "bash", "/usr/bin/bash");
    panel_->showRecord(&record);
    QCOMPARE(label("name")->text(), expected);
  }

  void productAndCompanyAreReadAfreshFromTheVersionInformation() {
    platform::FileVersionInfo info;
    info.productName = "Tool & <b>Co</b>";
    info.companyName = "Acme";
    files_->setVersionInfo("/usr/bin/tool", info);
    auto record = makeRecord(77, "tool", "/usr/bin/tool");
    // A decoy: the company line must come from the file's version information, "Acme", and not
    // from the text stored in the record.
    record.company = "taken when the row was made";
    panel_->showRecord(&record);
    QCOMPARE(label("product")->text(), QString("Product: Tool & <b>Co</b>"));
    QCOMPARE(label("company")->text(), QString("Company: Acme"));

    // The record stays the same while its file's information changes. Showing it again must give
    // the new company, and the emptied product name must give the text for an unknown one.
    info.productName.clear();
    info.companyName = "Acme Two";
    files_->setVersionInfo("/usr/bin/tool", info);
    panel_->showRecord(&record);
    QCOMPARE(label("product")->text(), QString("Product: ") + uiText("14016"));
    QCOMPARE(label("company")->text(), QString("Company: Acme Two"));

    // No version information was set for this path, so both lines fall back to "Unknown" instead
    // of keeping the previous record's values.
    const auto unknown = makeRecord(78, "other", "/nowhere/other");
    panel_->showRecord(&unknown);
    QCOMPARE(label("product")->text(), QString("Product: Unknown"));
    QCOMPARE(label("company")->text(), QString("Company: Unknown"));
  }

  void largeIconOrBlank() {
    auto record = makeRecord(77, "bash", "/usr/bin/bash");
    record.iconIndex = 7;
    panel_->showRecord(&record);
    const QImage icon = label("icon")->pixmap().toImage();
    QCOMPARE(icon.pixelColor(16, 16), QColor(Qt::red));
    // Index 3 has no icon. It comes after index 7 so that the check also proves that the red
    // picture is cleared.
    record.iconIndex = 3;
    panel_->showRecord(&record);
    QVERIFY(label("icon")->pixmap().isNull());
  }

  void linksFollowTheVerdictText() {
    int firstLeft = 0;
    // The order matters: rating 100 comes first and stores where the comment link starts, and the
    // passes for 60 and 0 compare their own position with it.
    for (const std::int32_t rating : {100, 60, 0}) {
      const auto record = makeRecord(77, "bash", "/usr/bin/bash", rating);
      panel_->showRecord(&record);
      QLabel* verdict = label("verdict");
      QAbstractButton* comment = link("commentLink");
      QAbstractButton* more = link("moreInfoLink");
      QCOMPARE(verdict->pos(), QPoint(83, 75));
      QVERIFY(verdict->width() >= verdict->fontMetrics().horizontalAdvance(verdict->text()));
      // The links are chained: each starts 10 pixels after the end of the part to its left, so a
      // wider verdict moves both.
      QCOMPARE(comment->x(), verdict->x() + verdict->width() + 10);
      QCOMPARE(more->x(), comment->x() + comment->width() + 10);
      QCOMPARE(comment->y(), 74);
      if (rating == 100) firstLeft = comment->x();
      // "Possibly dangerous" pushes the links right of where "Dangerous" had them, "Safe" pulls
      // them back left.
      if (rating == 60) QVERIFY(comment->x() > firstLeft);
      if (rating == 0) QVERIFY(comment->x() < firstLeft);
    }
  }

  void linksWorkByKeyboardAndMouse() {
    const auto record = makeRecord(77, "bash", "/usr/bin/bash");
    panel_->showRecord(&record);
    // Keyboard focus needs an active window; without this wait hasFocus() could be false although
    // setFocus() was called.
    QVERIFY(QTest::qWaitForWindowActive(panel_.get()));
    QSignalSpy comments(panel_.get(), &ui::InfoPanel::commentRequested);
    QSignalSpy lookups(panel_.get(), &ui::InfoPanel::webLookupRequested);
    QAbstractButton* comment = link("commentLink");
    QAbstractButton* more = link("moreInfoLink");
    QCOMPARE(comment->accessibleName(), uiText("14041"));
    QCOMPARE(more->accessibleName(), uiText("14042"));

    comment->setFocus();
    QVERIFY(comment->hasFocus());
    QTest::keyClick(comment, Qt::Key_Space);
    QCOMPARE(comments.count(), 1);
    QTest::keyClick(comment, Qt::Key_Tab);
    QVERIFY(more->hasFocus());
    QTest::keyClick(more, Qt::Key_Return);
    QCOMPARE(lookups.count(), 1);
    // The second comment request must leave the lookup count at 1, which shows that each link
    // sends its own signal and not the other's.
    QTest::mouseClick(comment, Qt::LeftButton);
    QCOMPARE(comments.count(), 2);
    QCOMPARE(lookups.count(), 1);
  }

  // A desktop font larger than the design's moves the rows down and makes the panel higher:
  // every line is as high as the font's, the rows do not overlap.
  void aLargerFontGrowsThePanelInsteadOfClipping() {
    const QFont design = QApplication::font();
    // A failed QVERIFY returns from the test at once. The guard puts the font back on that path as
    // well, so that later tests keep the design's pixels.
    const auto restore = qScopeGuard([&design] { QApplication::setFont(design); });
    QFont large = design;
    large.setPixelSize(20);
    QApplication::setFont(large);
    // The panel made by init() was built with the small font, so this test builds one of its own
    // after the change.
    ui::InfoPanel panel(*files_, [](std::int32_t) { return QIcon(); });
    const auto record = makeRecord(77, "bash", "/usr/bin/bash", 0);
    panel.showRecord(&record);
    const int line = QFontMetrics(large).height();
    const auto part = [&panel](const char* name) { return panel.findChild<QWidget*>(name); };
    QVERIFY(part("name")->height() >= line);
    QVERIFY(part("product")->height() >= 3 * line);
    QVERIFY(part("company")->height() >= 3 * line);
    QVERIFY(part("product")->y() >= part("name")->geometry().bottom());
    QVERIFY(part("verdict")->y() > part("product")->geometry().bottom());
    QVERIFY(part("commentLink")->height() >= line);
    QVERIFY(part("commentLink")->geometry().bottom() < panel.height() - 3);
    QVERIFY(panel.height() > ui::InfoPanel::kHeight);
  }

  // The name is 80 pixels narrower than the panel, and the two lines share the name's width less a
  // gap of 10. For 567 that is 487 and 477 / 2 = 238.5, rounded to the even 238; for 569 it is 479
  // / 2 = 239.5, rounded to 240. The company starts at 64 + line width + 10, so at 314 for 240.
  void resizeSharesTheWidthBetweenProductAndCompany_data() {
    QTest::addColumn<int>("panelWidth");
    QTest::addColumn<int>("nameWidth");
    QTest::addColumn<int>("lineWidth");
    QTest::addColumn<int>("companyLeft");
    QTest::newRow("design width") << 566 << 486 << 238 << 312;
    QTest::newRow("halves down to even") << 567 << 487 << 238 << 312;
    QTest::newRow("halves up to even") << 569 << 489 << 240 << 314;
    QTest::newRow("wide") << 900 << 820 << 405 << 479;
    // Too narrow for the lines: they keep the sizes of the design width set before.
    QTest::newRow("too narrow") << 60 << 486 << 238 << 312;
  }

  void resizeSharesTheWidthBetweenProductAndCompany() {
    QFETCH(int, panelWidth);
    QFETCH(int, nameWidth);
    QFETCH(int, lineWidth);
    QFETCH(int, companyLeft);
    // Each row starts from the design width, which gives the too narrow row known sizes to keep.
    panel_->resize(566, 96);
    panel_->resize(panelWidth, 96);
    QCOMPARE(label("name")->geometry(), QRect(64, 16, nameWidth, 13));
    QCOMPARE(label("product")->geometry(), QRect(64, 33, lineWidth, 41));
    QCOMPARE(label("company")->geometry(), QRect(companyLeft, 33, lineWidth, 40));
    if (panelWidth > 100) {
      // The frame follows the right edge, 4 pixels in.
      const QImage picture = panel_->grab().toImage();
      QCOMPARE(picture.pixelColor(panelWidth - 5, 50), QColor(160, 196, 235));
      QCOMPARE(picture.pixelColor(panelWidth - 4, 50), QColor(Qt::white));
    }
  }

  void aFlaggedProcessShowsItsFindingBesideTheVerdict() {
    sampling::ProcessRecord flagged = makeRecord(42, "bash", "/tmp/x/bash", 0);
    flagged.integrity = sampling::kFindingImpostor;
    flagged.integrityReason =
        "impostor \xE2\x80\x94 named like /usr/bin/bash of package bash, but it runs from "
        "/tmp/x/bash";
    panel_->showRecord(&flagged);
    QLabel* line = label("integrity");
    QVERIFY(line->isVisible());
    const QString whole = uiText("24205") + ": " + QString::fromStdString(flagged.integrityReason);
    QCOMPARE(shownToolTip(line), whole);
    // The last character is left out of the comparison because a line cut to fit may end in an
    // ellipsis; what comes before it must be the start of the whole text.
    QVERIFY(whole.startsWith(line->text().left(line->text().size() - 1)));
    // The database's verdict stays as it is.
    QCOMPARE(label("verdict")->text(), uiText("14036"));
    // Product and company make room: the three lines do not overlap.
    QVERIFY(label("product")->geometry().bottom() < line->geometry().top());
    QVERIFY(label("company")->geometry().bottom() < line->geometry().top());
    QVERIFY(line->geometry().bottom() < label("verdict")->geometry().top());

    // A record without a finding, shown after one with it, must hide the line and give product its
    // full height of 41 back.
    sampling::ProcessRecord plain = makeRecord(43, "sleep", "/usr/bin/sleep", 0);
    panel_->showRecord(&plain);
    QVERIFY(line->isHidden());
    QCOMPARE(label("product")->height(), 41);

    // A verdict that comes after the record was shown.
    plain.integrity = sampling::kFindingModified;
    plain.integrityReason = "modified";
    // The finding arrives without another showRecord(), so the hidden line has to appear through
    // this call alone.
    panel_->updateIntegrity(plain);
    QVERIFY(line->isVisible());
    QCOMPARE(shownToolTip(line), uiText("24205") + ": modified");
  }

 private:
  // A missing or renamed part ends the run through qFatal() with its name, so callers can use the
  // result without a null check.
  QLabel* label(const char* name) const {
    auto* found = panel_->findChild<QLabel*>(name);
    if (found == nullptr) qFatal("no label %s", name);
    return found;
  }
  QAbstractButton* link(const char* name) const {
    auto* found = panel_->findChild<QAbstractButton*>(name);
    if (found == nullptr) qFatal("no link %s", name);
    return found;
  }

  std::unique_ptr<platform::fake::FakeFileInfoSource> files_;
  // Declared after files_, so that it is also destroyed first should cleanup() not have run.
  std::unique_ptr<ui::InfoPanel> panel_;
};

// Supplies main() with a QApplication, which widgets need, and runs the private slots. The moc
// file is included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(InfoPanelTest)
#include "info_panel_test.moc"
