// SPDX-License-Identifier: MIT
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTest>

#include <algorithm>
#include <functional>

#include "sampling/columns.h"
#include "ui/process_list_delegate.h"
#include "ui/process_list_model.h"
#include "ui/process_list_view.h"

namespace {

constexpr QRgb kBackground = qRgb(255, 255, 255);
constexpr QRgb kIconColour = qRgb(120, 200, 255);  // too light to count as text ink
constexpr int kHeight = ui::ProcessListDelegate::kRowHeight;

// One row of the list, painted cell by cell into an image.
class CellPainter {
 public:
  CellPainter()
      : model_(rows_), delegate_([this](std::int32_t index) {
          askedIcons_.append(index);
          QPixmap pixmap(16, 16);
          pixmap.fill(QColor(kIconColour));
          return QIcon(pixmap);
        }) {
    rows_.append();
    palette_ = view_.palette();
  }
  ~CellPainter() { rows_.setObserver(nullptr); }

  sampling::ProcessRecord& record() { return rows_.at(0); }
  // The colours of an unselected cell on the painted palette, in the group the style draws a
  // list without the focus in.
  ui::ProcessListDelegate::Colours colours() const {
    QPalette palette = palette_;
    palette.setColor(QPalette::Base, QColor(kBackground));
    palette.setCurrentColorGroup(QPalette::Inactive);
    return ui::ProcessListDelegate::colours(palette, false);
  }
  QList<int> askedIcons() const { return askedIcons_; }

  // Paints the cell of `column` at x = `cellLeft` in an image `imageWidth` wide. A null text
  // colour hides the texts, so that the graph can be looked at alone.
  QImage paint(int column, int cellWidth, int cellLeft = 0, int imageWidth = 0,
               QStyle::State extra = {}, QColor textColour = QColor()) {
    QImage image(imageWidth > 0 ? imageWidth : cellLeft + cellWidth, kHeight, QImage::Format_RGB32);
    image.fill(kBackground);
    QStyleOptionViewItem option;
    option.rect = QRect(cellLeft, 0, cellWidth, kHeight);
    option.palette = palette_;
    option.palette.setColor(QPalette::Base, QColor(kBackground));
    if (textColour.isValid()) option.palette.setColor(QPalette::WindowText, textColour);
    option.state = QStyle::State_Enabled | extra;
    QPainter painter(&image);
    delegate_.paint(&painter, option, model_.index(0, column));
    return image;
  }

 private:
  sampling::ProcessList rows_;
  ui::ProcessListModel model_;
  ui::ProcessListView view_;  // for the list's colours
  QPalette palette_;
  QList<int> askedIcons_;
  ui::ProcessListDelegate delegate_;
};

bool isInk(QRgb pixel) { return qGray(pixel) < 160; }

// The leftmost and rightmost pixel columns that hold text ink, or {-1, -1}.
std::pair<int, int> inkColumns(const QImage& image) {
  int first = -1;
  int last = -1;
  for (int x = 0; x < image.width(); ++x) {
    for (int y = 0; y < image.height(); ++y) {
      if (isInk(image.pixel(x, y))) {
        if (first < 0) first = x;
        last = x;
        break;
      }
    }
  }
  return {first, last};
}

}  // namespace

class ProcessListDelegateTest : public QObject {
  Q_OBJECT

 private slots:
  // In a 60-pixel cell the text rectangle is x 4..54 and y 0..16, so the bar's outline spans
  // x 4..54 and y 3..14. `riskEnd` is the first column past the risk part (4 when it has none).
  void ratingBar_data() {
    QTest::addColumn<int>("cellWidth");
    QTest::addColumn<int>("rating");
    QTest::addColumn<int>("riskEnd");
    QTest::newRow("0: no risk part") << 60 << 0 << 4;
    QTest::newRow("50: half, 25.5 to even") << 60 << 50 << 30;
    QTest::newRow("100: all risk") << 60 << 100 << 55;
    QTest::newRow("24.5 rounds to even") << 59 << 49 << 28;
  }

  void ratingBar() {
    QFETCH(int, cellWidth);
    QFETCH(int, rating);
    QFETCH(int, riskEnd);
    CellPainter cells;
    cells.record().rating = rating;
    const QImage image = cells.paint(sampling::kColumnRating, cellWidth);
    const ui::ProcessListDelegate::Colours colours = cells.colours();
    const QRgb frame = colours.barFrame.rgb();
    const int right = cellWidth - 6;  // the bar's last pixel column
    const int mid = 8;
    QCOMPARE(image.pixel(3, mid), kBackground);
    QCOMPARE(image.pixel(4, mid), frame);
    QCOMPARE(image.pixel(right, mid), frame);
    QCOMPARE(image.pixel(right + 1, mid), kBackground);
    QCOMPARE(image.pixel(10, 2), kBackground);
    QCOMPARE(image.pixel(10, 3), frame);
    QCOMPARE(image.pixel(10, 14), frame);
    QCOMPARE(image.pixel(10, 15), kBackground);
    if (riskEnd > 4) {
      QCOMPARE(image.pixel(5, mid), colours.barRisk.rgb());
      QCOMPARE(image.pixel(riskEnd - 2, mid), colours.barRisk.rgb());
      QCOMPARE(image.pixel(riskEnd - 1, mid), frame);
    }
    if (riskEnd < right) {
      QCOMPARE(image.pixel(std::max(riskEnd, 5), mid), colours.barRest.rgb());
      QCOMPARE(image.pixel(right - 1, mid), colours.barRest.rgb());
    }
  }

  void notRatedDrawsNothing() {
    CellPainter cells;
    cells.record().rating = -1;
    const QImage image = cells.paint(sampling::kColumnRating, 60);
    QImage blank(image.size(), image.format());
    blank.fill(kBackground);
    QCOMPARE(image, blank);
  }

  // A flagged process: the bar ends 14 pixels earlier and a warning triangle (yellow inside,
  // dark outline) stands in the last 12 pixel columns, rated or not.
  void integrityMarkerFollowsTheBar() {
    for (const int rating : {0, -1}) {
      CellPainter cells;
      cells.record().rating = rating;
      cells.record().integrity = sampling::kFindingImpostor;
      const QImage image = cells.paint(sampling::kColumnRating, 60);
      const int mid = 8;
      if (rating >= 0) {
        QCOMPARE(image.pixel(40, mid), cells.colours().barFrame.rgb());
        QCOMPARE(image.pixel(41, mid), kBackground);
      } else {
        QCOMPARE(image.pixel(40, mid), kBackground);
      }
      int yellow = 0;
      int dark = 0;
      for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
          const QRgb pixel = image.pixel(x, y);
          const bool isYellow = qRed(pixel) > 230 && qGreen(pixel) > 170 && qBlue(pixel) < 60;
          if (isYellow || (qRed(pixel) < 180 && qBlue(pixel) < 40 && qGreen(pixel) < 110)) {
            QVERIFY2(x >= 43 && x <= 54, qPrintable(QString::number(x)));
          }
          yellow += isYellow ? 1 : 0;
          dark += (qRed(pixel) < 180 && qBlue(pixel) < 40 && qGreen(pixel) < 110) ? 1 : 0;
        }
      }
      QVERIFY(yellow > 10);
      QVERIFY(dark > 10);
    }
    CellPainter plain;
    plain.record().rating = 0;
    const QImage unflagged = plain.paint(sampling::kColumnRating, 60);
    QCOMPARE(unflagged.pixel(54, 8), plain.colours().barFrame.rgb());
  }

  // In a 36-pixel cell R is x 4..30, 17 pixels high; the newest value stands at x 30.
  void cpuGraphColumns() {
    CellPainter cells;
    cells.record().history = sampling::CpuHistory{100, 0, 50};
    const QImage image = cells.paint(sampling::kColumnCpu, 36, 0, 0, {}, QColor(Qt::transparent));
    const QRgb line = cells.colours().graphLine.rgb();
    const QRgb fill = cells.colours().graphFill.rgb();
    // 100: the line in the second pixel row, the fill below it down to R's bottom edge.
    QCOMPARE(image.pixel(28, 0), kBackground);
    QCOMPARE(image.pixel(28, 1), line);
    QCOMPARE(image.pixel(28, 2), fill);
    QCOMPARE(image.pixel(28, 16), fill);
    QCOMPARE(image.pixel(28, 17), kBackground);
    // 0: the whole pixel column stays empty.
    for (int y = 0; y < kHeight; ++y) QCOMPARE(image.pixel(29, y), kBackground);
    // 50: y = round(8.5) = 8, halves to even.
    QCOMPARE(image.pixel(30, 8), kBackground);
    QCOMPARE(image.pixel(30, 9), line);
    QCOMPARE(image.pixel(30, 10), fill);
    QCOMPARE(image.pixel(30, 16), fill);
    QCOMPARE(image.pixel(31, 9), kBackground);
    QCOMPARE(image.pixel(27, 9), kBackground);
  }

  void longHistoryStaysInsideTheCell() {
    CellPainter cells;
    cells.record().history = sampling::CpuHistory(sampling::kHistoryLength, 100.0);
    const int left = 40;
    const QImage image =
        cells.paint(sampling::kColumnCpu, 36, left, 100, {}, QColor(Qt::transparent));
    QCOMPARE(image.pixel(left, 1), cells.colours().graphLine.rgb());
    QCOMPARE(image.pixel(left + 30, 1), cells.colours().graphLine.rgb());
    QCOMPARE(image.pixel(left + 31, 1), kBackground);
    for (int y = 0; y < kHeight; ++y) QCOMPARE(image.pixel(left - 1, y), kBackground);
  }

  void numbersRightTextsLeftClippedAtR() {
    CellPainter cells;
    cells.record().threadCount = 7;
    cells.record().name = "w";
    cells.record().exePath = "/usr/lib/a/very/long/path/to/some/executable/far/too/wide";
    auto [numberFirst, numberLast] = inkColumns(cells.paint(sampling::kColumnThreads, 100));
    QVERIFY2(numberFirst >= 80 && numberLast <= 94, qPrintable(QString::number(numberFirst)));
    auto [nameFirst, nameLast] = inkColumns(cells.paint(sampling::kColumnName, 100));
    QVERIFY2(nameFirst >= 4 && nameLast < 20, qPrintable(QString::number(nameLast)));
    auto [pathFirst, pathLast] = inkColumns(cells.paint(sampling::kColumnExecutable, 80));
    QVERIFY(pathFirst >= 4);
    QVERIFY2(pathLast <= 74 && pathLast > 60, qPrintable(QString::number(pathLast)));
  }

  // Outside text is drawn as it is: an "&" is a character of the name, never a mnemonic that
  // would hide itself and underline the next letter.
  void ampersandsAreDrawnAsTheyAre_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("withoutAmpersands");
    QTest::newRow("before a letter") << "&W"
                                     << "W";
    QTest::newRow("doubled") << "W&&"
                             << "W";
    QTest::newRow("entity") << "W&amp;"
                            << "Wamp;";
  }

  void ampersandsAreDrawnAsTheyAre() {
    QFETCH(QString, text);
    QFETCH(QString, withoutAmpersands);
    CellPainter cells;
    cells.record().company = withoutAmpersands.toStdString();
    const QImage without = cells.paint(sampling::kColumnCompany, 200);
    cells.record().company = text.toStdString();
    const QImage with = cells.paint(sampling::kColumnCompany, 200);
    const int ampersands = static_cast<int>(text.count(QLatin1Char('&')));
    const int ampersandWidth = QFontMetrics(QApplication::font()).horizontalAdvance('&');
    const int wider = inkColumns(with).second - inkColumns(without).second;
    QVERIFY2(wider >= ampersands * ampersandWidth - 2, qPrintable(QString::number(wider)));
  }

  // A stopped, held or ended process's row is drawn in the disabled text colour (as far as it
  // reads on the list's background); a running or sleeping one's in the window-text colour.
  void inactiveRowsAreGreyed_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("greyed");
    using S = platform::ProcessState;
    QTest::newRow("running") << int(S::Running) << false;
    QTest::newRow("sleeping") << int(S::Sleeping) << false;
    QTest::newRow("unknown") << int(S::Unknown) << false;
    QTest::newRow("stopped") << int(S::Stopped) << true;
    QTest::newRow("tracing stop") << int(S::TracingStop) << true;
    QTest::newRow("zombie") << int(S::Zombie) << true;
    QTest::newRow("dead") << int(S::Dead) << true;
  }

  void inactiveRowsAreGreyed() {
    QFETCH(int, state);
    QFETCH(bool, greyed);
    CellPainter cells;
    cells.record().state = static_cast<platform::ProcessState>(state);
    cells.record().threadCount = 888;
    const ui::ProcessListDelegate::Colours colours = cells.colours();
    const QColor expected = greyed ? colours.inactiveText : colours.text;
    QVERIFY(colours.inactiveText != colours.text);
    const QImage image = cells.paint(sampling::kColumnThreads, 100);
    // The darkest pixel of the text is near its pen's colour (antialiasing keeps it a little
    // lighter), and far from the other colour.
    int darkest = 256;
    for (int x = 0; x < image.width(); ++x) {
      for (int y = 0; y < image.height(); ++y)
        darkest = std::min(darkest, qGray(image.pixel(x, y)));
    }
    QVERIFY2(std::abs(darkest - qGray(expected.rgb())) <= 16, qPrintable(QString::number(darkest)));
  }

  // The Name cell of a suspended process shows two bars before the name, which moves right.
  void suspendedNameHasAPauseMark() {
    CellPainter cells;
    const QImage running = cells.paint(sampling::kColumnName, 100);
    cells.record().state = platform::ProcessState::Stopped;
    const QImage suspended = cells.paint(sampling::kColumnName, 100);
    const int middle = kHeight / 2;
    const int bar = ui::ProcessListDelegate::kTextMargin;
    const int secondBar =
        bar + ui::ProcessListDelegate::kPauseBarWidth + ui::ProcessListDelegate::kPauseBarGap;
    const QRgb pen = cells.colours().inactiveText.rgb();
    for (const int x : {bar, bar + 1, secondBar, secondBar + 1}) {
      QCOMPARE(suspended.pixel(x, middle), pen);
      QCOMPARE(running.pixel(x, middle), kBackground);
    }
    QCOMPARE(suspended.pixel(bar + 2, middle), kBackground);  // the gap between the bars
    cells.record().name = "w";
    const QImage suspendedName = cells.paint(sampling::kColumnName, 100);
    cells.record().state = platform::ProcessState::Sleeping;
    const QImage runningName = cells.paint(sampling::kColumnName, 100);
    // The name starts where it would, moved right by the mark and its gap.
    const auto firstDrawn = [](const QImage& image, int from) {
      for (int x = from; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
          if (image.pixel(x, y) != kBackground) return x;
        }
      }
      return -1;
    };
    QCOMPARE(firstDrawn(suspendedName, secondBar + 2) - firstDrawn(runningName, 0),
             ui::ProcessListDelegate::kPauseMarkWidth + ui::ProcessListDelegate::kTextMargin);
  }

  // Index 0 is an icon like any other (the first image of Windows' system image list); -1 is
  // none.
  void iconForEveryIndexFromZero() {
    CellPainter cells;
    cells.record().name = "w";
    cells.record().iconIndex = 3;
    const QImage withIcon = cells.paint(sampling::kColumnName, 100);
    QCOMPARE(withIcon.pixel(10, kHeight / 2), kIconColour);
    QVERIFY(inkColumns(withIcon).first > 18 + 4);
    cells.record().iconIndex = 0;
    QCOMPARE(cells.paint(sampling::kColumnName, 100).pixel(10, kHeight / 2), kIconColour);
    cells.record().name.clear();
    cells.record().iconIndex = -1;
    QCOMPARE(cells.paint(sampling::kColumnName, 100).pixel(10, kHeight / 2), kBackground);
    QCOMPARE(cells.askedIcons(), (QList<int>{3, 0}));
  }

  void selectedRowIsLightBlueWithWindowText() {
    CellPainter cells;
    cells.record().threadCount = 88;
    const QImage active = cells.paint(sampling::kColumnThreads, 60, 0, 0,
                                      QStyle::State_Selected | QStyle::State_Active);
    QCOMPARE(active.pixel(2, 2), qRgb(191, 219, 255));
    int darkest = 255;
    for (int x = 0; x < active.width(); ++x) {
      for (int y = 0; y < kHeight; ++y) darkest = std::min(darkest, qGray(active.pixel(x, y)));
    }
    QVERIFY2(darkest < 64, qPrintable(QString::number(darkest)));
    const QImage inactive = cells.paint(sampling::kColumnThreads, 60, 0, 0, QStyle::State_Selected);
    QCOMPARE(QColor(inactive.pixel(2, 2)), QApplication::palette().color(QPalette::Button));
  }
};

QTEST_MAIN(ProcessListDelegateTest)
#include "process_list_delegate_test.moc"
