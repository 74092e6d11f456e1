// SPDX-License-Identifier: MIT
// The window under a light and under dark palettes, as pictures (QWidget::grab): every drawing of
// the tool's own stands out from what it is drawn on by WCAG's contrast ratio (4.5 for text, 3
// for the parts of a graphic), and every part of the window takes its colours from the palette.
#include <QApplication>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPalette>
#include <QStyleFactory>
#include <QTest>

#include <functional>
#include <memory>

#include "platform/fake/fake_process_source.h"
#include "sampling/columns.h"
#include "sampling/proc_data.h"
#include "ui/contrast.h"
#include "ui/find_bar.h"
#include "ui/info_panel.h"
#include "ui/process_list_view.h"
#include "ui/window_fixture.h"

namespace {

using ui::contrastRatio;

// The Fusion style's own light palette.
QPalette fusionPalette() {
  static const std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
  return fusion->standardPalette();
}
using ui::kGraphicContrast;
using ui::kTextContrast;

QPalette paletteOf(std::initializer_list<std::pair<QPalette::ColorRole, QColor>> colours,
                   QColor disabledText) {
  QPalette palette = fusionPalette();
  for (const auto& [role, colour] : colours) palette.setColor(role, colour);
  for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text}) {
    palette.setColor(QPalette::Disabled, role, disabledText);
  }
  return palette;
}

// Dark palettes as the desktops give them: KDE's Breeze Dark, GNOME's Adwaita dark through the
// GTK platform theme, and one whose highlight is light.
QPalette breezeDark() {
  return paletteOf({{QPalette::Window, QColor("#31363b")},
                    {QPalette::WindowText, QColor("#eff0f1")},
                    {QPalette::Base, QColor("#232629")},
                    {QPalette::AlternateBase, QColor("#31363b")},
                    {QPalette::Text, QColor("#eff0f1")},
                    {QPalette::Button, QColor("#31363b")},
                    {QPalette::ButtonText, QColor("#eff0f1")},
                    {QPalette::Highlight, QColor("#3daee9")},
                    {QPalette::HighlightedText, QColor("#eff0f1")},
                    {QPalette::Link, QColor("#2980b9")}},
                   QColor("#6e7175"));
}

QPalette adwaitaDark() {
  return paletteOf({{QPalette::Window, QColor("#353535")},
                    {QPalette::WindowText, QColor("#eeeeec")},
                    {QPalette::Base, QColor("#2d2d2d")},
                    {QPalette::Text, QColor("#ffffff")},
                    {QPalette::Button, QColor("#353535")},
                    {QPalette::ButtonText, QColor("#eeeeec")},
                    {QPalette::Highlight, QColor("#15539e")},
                    {QPalette::HighlightedText, QColor("#ffffff")}},
                   QColor("#919190"));
}

QPalette darkWithLightHighlight() {
  return paletteOf({{QPalette::Window, QColor("#202020")},
                    {QPalette::WindowText, QColor("#d0d0d0")},
                    {QPalette::Base, QColor("#181818")},
                    {QPalette::Text, QColor("#d0d0d0")},
                    {QPalette::Button, QColor("#303030")},
                    {QPalette::Highlight, QColor("#a0c8ff")},
                    {QPalette::HighlightedText, QColor("#000000")}},
                   QColor("#505050"));
}

// The most frequent colour of `area` (other than `besides`): what the drawings in it stand on.
QColor backgroundOf(const QImage& image, const QRect& area, QColor besides = QColor()) {
  QHash<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (!besides.isValid() || image.pixel(x, y) != besides.rgb()) ++counts[image.pixel(x, y)];
    }
  }
  QRgb most = 0;
  int best = -1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    if (it.value() > best) {
      best = it.value();
      most = it.key();
    }
  }
  return QColor(most);
}

// The strongest contrast of a pixel of `area` against `background`: the ink of a text (its
// stems cover whole pixels) or of a drawing.
double strongestContrast(const QImage& image, const QRect& area, const QColor& background) {
  double strongest = 1;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      strongest = std::max(strongest, contrastRatio(QColor(image.pixel(x, y)), background));
    }
  }
  return strongest;
}

QString describe(const char* what, double ratio) {
  return QStringLiteral("%1: %2").arg(what).arg(ratio, 0, 'f', 2);
}

}  // namespace

class PaletteContrastTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QApplication::setStyle(QStyleFactory::create("Fusion")); }
  void cleanup() { QApplication::setPalette(fusionPalette()); }

  void drawingsContrastWithTheirBackground_data() {
    QTest::addColumn<QPalette>("palette");
    QTest::newRow("light") << fusionPalette();
    QTest::newRow("Breeze Dark") << breezeDark();
    QTest::newRow("Adwaita dark") << adwaitaDark();
    QTest::newRow("dark, light highlight") << darkWithLightHighlight();
  }

  void drawingsContrastWithTheirBackground() {
    QFETCH(QPalette, palette);
    QApplication::setPalette(palette);
    testsupport::WindowFixture f;
    sampling::ProcessRecord& plain = f.addRow(testsupport::fakeProcess(101, "editor"), "Editor");
    plain.rating = 30;
    plain.threadCount = 888;
    plain.history = sampling::CpuHistory(sampling::kHistoryLength, 100.0);
    plain.cpu = 100;
    sampling::ProcessRecord& stopped = f.addRow(testsupport::fakeProcess(102, "held"), "Held");
    stopped.state = platform::ProcessState::Stopped;
    stopped.threadCount = 888;
    sampling::ProcessRecord& flagged = f.addRow(testsupport::fakeProcess(103, "sshd"), "sshd");
    flagged.rating = 90;
    flagged.integrity = sampling::kFindingImpostor;
    flagged.integrityReason = "named like sshd, but it runs from /tmp/x";
    sampling::ProcessRecord& selected = f.addRow(testsupport::fakeProcess(104, "chosen"), "Chosen");
    selected.threadCount = 888;

    ui::MainWindow& window = f.window();
    window.resize(1000, 600);
    auto* list = window.findChild<ui::ProcessListView*>(QStringLiteral("processList"));
    QVERIFY(list);
    list->resize(1000, 300);
    list->setColumnShown(sampling::kColumnThreads, true);
    list->header()->resizeSection(sampling::kColumnRating, 80);
    list->header()->resizeSection(sampling::kColumnCpu, 60);
    list->header()->resizeSection(sampling::kColumnThreads, 80);
    QVERIFY(f.select(104));
    list->setFocus();
    const QImage cells = list->viewport()->grab().toImage();
    const auto cellOf = [&](std::uint32_t pid, int column) {
      return list->visualRect(list->model()->index(f.rowOf(pid), column)) & cells.rect();
    };

    // The list follows the palette: its background is the palette's base colour.
    const QColor base = backgroundOf(cells, cellOf(101, sampling::kColumnName));
    QCOMPARE(base, palette.color(QPalette::Base));

    struct Check {
      const char* what;
      QRect area;
      QColor background;
      double least;
    };
    const QRect rating = cellOf(101, sampling::kColumnRating);
    const QRect cpu = cellOf(101, sampling::kColumnCpu);
    const QRect marker = cellOf(103, sampling::kColumnRating);
    const QRect markerArea(marker.right() - 17, marker.top() + 3, 14, marker.height() - 6);
    const QRect chosen = cellOf(104, sampling::kColumnThreads);
    // Under the CPU figure the graph's fill: the figure stands on it.
    const QColor graphFill = cells.pixel(cpu.left() + 10, cpu.bottom() - 2);
    // The triangle's yellow: its most frequent colour.
    const QColor markerFill = backgroundOf(cells, markerArea, base);
    const std::vector<Check> checks{
        {"text", cellOf(101, sampling::kColumnThreads), base, kTextContrast},
        {"stopped process's text", cellOf(102, sampling::kColumnThreads), base, kTextContrast},
        {"suspended mark", cellOf(102, sampling::kColumnName).adjusted(0, 0, -60, 0), base,
         kGraphicContrast},
        {"rating bar's outline", QRect(rating.left() + 4, rating.top(), 1, rating.height()), base,
         kGraphicContrast},
        {"CPU graph's line", QRect(cpu.left() + 4, cpu.top(), 1, 4), base, kGraphicContrast},
        // Its rows below the graph's line and above the cell's last row: fill and figure only.
        {"CPU figure on the graph", cpu.adjusted(4, 2, -5, -2), graphFill, kTextContrast},
        {"integrity marker", markerArea, base, kGraphicContrast},
        {"integrity marker's sign", markerArea, markerFill, kGraphicContrast},
        {"selected row's text", chosen, backgroundOf(cells, chosen), kTextContrast},
    };
    for (const Check& c : checks) {
      const double ratio = strongestContrast(cells, c.area, c.background);
      QVERIFY2(ratio >= c.least, qPrintable(describe(c.what, ratio)));
    }
    // The selected row is not drawn like the others.
    QVERIFY(backgroundOf(cells, chosen) != base);

    // The find bar's state of a query that finds nothing: tinted, its text readable on it.
    auto* find = window.findChild<ui::FindBar*>(QStringLiteral("findBar"));
    QVERIFY(find);
    find->open();
    find->queryLine()->setText(QStringLiteral("zz-no-such-process"));
    QVERIFY(!find->found());
    const QImage query = find->queryLine()->grab().toImage();
    const QRect inside = query.rect().adjusted(3, 3, -3, -3);
    const QColor tinted = backgroundOf(query, inside);
    QVERIFY(tinted != palette.color(QPalette::Base));
    QVERIFY(tinted.red() > tinted.green());
    const double queryText = strongestContrast(query, inside, tinted);
    QVERIFY2(queryText >= kTextContrast, qPrintable(describe("query finding nothing", queryText)));
    find->queryLine()->setText(QStringLiteral("Edit"));
    QVERIFY(find->found());
    QCOMPARE(backgroundOf(find->queryLine()->grab().toImage(), inside),
             palette.color(QPalette::Base));
    find->dismiss();

    // The info panel follows the palette too, and its texts, badge and links read on it.
    auto* panel = window.findChild<ui::InfoPanel*>(QStringLiteral("infoPanel"));
    QVERIFY(panel);
    QVERIFY(f.select(103));
    const QImage info = panel->grab().toImage();
    // To look at: TM_CONTRAST_PICTURES=folder saves the whole window under each palette.
    if (const QString folder = qEnvironmentVariable("TM_CONTRAST_PICTURES"); !folder.isEmpty()) {
      window.grab().save(folder + "/" + QString::fromLatin1(QTest::currentDataTag()) + ".png");
    }
    const QColor panelBackground = backgroundOf(info, info.rect());
    QCOMPARE(panelBackground, palette.color(QPalette::Base));
    for (const char* label : {"name", "integrity", "verdict", "verdictBadge"}) {
      const QWidget* part = panel->findChild<QWidget*>(QString::fromLatin1(label));
      QVERIFY2(part && part->isVisibleTo(panel), label);
      const double least = QByteArray(label) == "verdictBadge" ? kGraphicContrast : kTextContrast;
      const double ratio = strongestContrast(info, part->geometry() & info.rect(), panelBackground);
      QVERIFY2(ratio >= least, qPrintable(describe(label, ratio)));
    }
    for (const char* link : {"commentLink", "moreInfoLink"}) {
      const QWidget* part = panel->findChild<QWidget*>(QString::fromLatin1(link));
      QVERIFY2(part && part->isVisibleTo(panel), link);
      const double ratio = strongestContrast(info, part->geometry() & info.rect(), panelBackground);
      QVERIFY2(ratio >= kTextContrast, qPrintable(describe(link, ratio)));
    }
  }

  // A change of the desktop's palette while the window is open reaches the list and the panel.
  // Qt tells the windows of a running application (after exec) of the application's new
  // palette; without an event loop the test tells the window itself, as Qt would.
  void aChangedPaletteIsFollowed() {
    testsupport::WindowFixture f;
    ui::MainWindow& window = f.window();
    auto* list = window.findChild<ui::ProcessListView*>(QStringLiteral("processList"));
    auto* panel = window.findChild<ui::InfoPanel*>(QStringLiteral("infoPanel"));
    QVERIFY(list && panel);
    const auto changeTo = [&window](const QPalette& palette) {
      QApplication::setPalette(palette);
      QEvent changed(QEvent::ApplicationPaletteChange);
      QApplication::sendEvent(&window, &changed);
    };
    const QColor lightBlue(191, 219, 255);
    QCOMPARE(list->palette().color(QPalette::Active, QPalette::Highlight), lightBlue);
    changeTo(breezeDark());
    QCOMPARE(list->palette().color(QPalette::Active, QPalette::Highlight), QColor("#3daee9"));
    QCOMPARE(panel->palette().color(QPalette::Window), QColor("#232629"));
    changeTo(fusionPalette());
    QCOMPARE(list->palette().color(QPalette::Active, QPalette::Highlight), lightBlue);
    QCOMPARE(panel->palette().color(QPalette::Window), fusionPalette().color(QPalette::Base));
    // A palette given to the window alone reaches them the same way.
    window.setPalette(adwaitaDark());
    QCOMPARE(list->palette().color(QPalette::Active, QPalette::Highlight), QColor("#15539e"));
    QCOMPARE(panel->palette().color(QPalette::Window), QColor("#2d2d2d"));
  }

  void contrastRatioTable() {
    const struct {
      QColor a;
      QColor b;
      double ratio;
    } cases[] = {
        {Qt::black, Qt::white, 21.0},          {Qt::white, Qt::white, 1.0},
        {QColor("#767676"), Qt::white, 4.54},  {QColor("#777777"), Qt::white, 4.48},
        {QColor(247, 56, 9), Qt::white, 3.81},
    };
    for (const auto& c : cases) {
      QVERIFY2(std::abs(contrastRatio(c.a, c.b) - c.ratio) < 0.01,
               qPrintable(QString::number(contrastRatio(c.a, c.b))));
      QCOMPARE(contrastRatio(c.a, c.b), contrastRatio(c.b, c.a));
    }
  }

  // A colour that reads is kept; one that does not moves only as far as it must.
  void withContrastTable() {
    const struct {
      QColor colour;
      QColor background;
      double ratio;
      bool kept;
    } cases[] = {
        {QColor(176, 0, 0), Qt::white, kTextContrast, true},
        {QColor(176, 0, 0), QColor("#232629"), kTextContrast, false},
        {QColor(200, 200, 200), Qt::white, kGraphicContrast, false},
        {QColor(200, 200, 200), QColor("#232629"), kGraphicContrast, true},
        {QColor(128, 128, 128), QColor(118, 118, 118), kTextContrast, false},
    };
    for (const auto& c : cases) {
      const QColor result = ui::withContrast(c.colour, c.background, c.ratio);
      QVERIFY(contrastRatio(result, c.background) >= c.ratio);
      QCOMPARE(result == c.colour, c.kept);
      if (!c.kept) {
        // One step less would not do: the colour moved no further than it had to.
        const QColor halfway((result.red() + c.colour.red()) / 2,
                             (result.green() + c.colour.green()) / 2,
                             (result.blue() + c.colour.blue()) / 2);
        QVERIFY(contrastRatio(halfway, c.background) < c.ratio);
      }
    }
  }
};

QTEST_MAIN(PaletteContrastTest)
#include "palette_contrast_test.moc"
