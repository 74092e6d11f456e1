// SPDX-License-Identifier: MIT
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QPainter>
#ifndef TM_PNG_PICTURES
#include <QSvgRenderer>
#endif
#include <QTest>

#include <algorithm>
#include <set>
#include <vector>

#include "platform/fake/fake_file_info_source.h"
#include "support/test_support.h"
#include "ui/icon_provider.h"
#include "ui/pictures.h"

namespace {

/// Whether a picture shows something: a good share of its pixels are not transparent.
bool showsSomething(const QImage& image) {
  // A null image is 0 by 0, and the share test below would pass it as 0 >= 0, so it is turned away
  // first.
  if (image.isNull()) return false;
  int visible = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) visible += image.pixelColor(x, y).alpha() > 128 ? 1 : 0;
  }
  // A quarter of the pixels is enough: at 16 x 16 that is 64 of 256. A pixel with an alpha of
  // exactly 128 does not count.
  return visible * 4 >= image.width() * image.height();
}

// Samples pixel (8, 8) for size 16, well inside a one-colour picture, so scaling at the edges
// cannot change it. An empty pixmap yields an invalid colour, which equals none of the expected
// ones.
QColor centre(const QIcon& icon, int size) {
  return icon.pixmap(size).toImage().pixelColor(size / 2, size / 2);
}

}  // namespace

// Each case fills its own fake catalogue and builds its own provider; only the theme and the
// picture files made in initTestCase are shared.
class PicturesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // A theme of our own in the temporary folder, so theme look-ups do not depend on the machine.
    dir_.write("tmtest/index.theme",
               "[Icon Theme]\nName=tmtest\nDirectories=32x32/apps\n\n"
               "[32x32/apps]\nSize=32\nType=Fixed\n");
    // QImage::save creates no folders, so the theme's icon folder must exist before the probe is
    // saved.
    QVERIFY(QDir().mkpath(QString::fromStdString(dir_.file("tmtest/32x32/apps"))));
    QImage blue(32, 32, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    QVERIFY(blue.save(QString::fromStdString(dir_.file("tmtest/32x32/apps/tm-probe.png"))));
    QImage green(48, 48, QImage::Format_ARGB32);
    green.fill(Qt::green);
    // This file lies outside the theme's folders, so only its full path leads to it.
    QVERIFY(green.save(QString::fromStdString(dir_.file("green.png"))));
    QVERIFY(blue.save(QString::fromStdString(dir_.file("blue.png"))));
    // The search path is the folder that contains tmtest, because Qt looks for the index at
    // path/theme/index.theme. Both settings hold for the whole process, so they serve every later
    // case.
    QIcon::setThemeSearchPaths({QString::fromStdString(dir_.path())});
    QIcon::setThemeName("tmtest");
  }

  void everyShippedPictureRendersAtListAndPanelSizes() {
    const QStringList paths = ui::picturePaths();
#ifdef TM_PNG_PICTURES
    // Rendered at build time at each size the window draws them at.
    for (const char* name : {"stop", "block", "details", "web", "properties", "help", "executable",
                             "application", "badge_safe", "badge_dangerous"}) {
      for (const int size : {16, 32, 64}) {
        const QString path = QString(":/pictures/%1_%2.png").arg(name).arg(size);
        QVERIFY2(paths.contains(path), qPrintable(path));
      }
    }
    for (const QString& path : paths) {
      const QImage image(path);
      // Taking the part after the last underscore copes with names that have one themselves:
      // "badge_safe_16.png" gives "16.png", then "16".
      const QString size = path.section(u'_', -1).section(u'.', 0, 0);
      QCOMPARE(image.size(), QSize(size.toInt(), size.toInt()));
      QVERIFY2(showsSomething(image), qPrintable(path));
    }
#else
    // Checked by name first, since the loop over the paths would pass on an empty list.
    for (const char* name : {"stop", "block", "details", "web", "properties", "help", "executable",
                             "application", "badge_safe", "badge_dangerous"}) {
      QVERIFY2(paths.contains(QString(":/pictures/%1.svg").arg(name)), name);
    }
    for (const QString& path : paths) {
      QSvgRenderer renderer(path);
      QVERIFY2(renderer.isValid(), qPrintable(path));
      for (const int size : {16, 32}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents; without this, leftover pixels could count as drawn.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        QVERIFY2(showsSomething(image), qPrintable(QString("%1 at %2").arg(path).arg(size)));
      }
    }
#endif
  }

  void iconsAndBadgesComeOutAtTheirSizes() {
    using ui::CommandPictureId;
    for (const CommandPictureId id :
         {CommandPictureId::Stop, CommandPictureId::Block, CommandPictureId::Details,
          CommandPictureId::WebLookup, CommandPictureId::Properties, CommandPictureId::Help}) {
      const QIcon icon = ui::commandPicture(id);
      for (const int size : {16, 32}) {
        const QPixmap pixmap = icon.pixmap(size);
        QCOMPARE(pixmap.size(), QSize(size, size));
        QVERIFY(showsSomething(pixmap.toImage()));
      }
    }
    QCOMPARE(ui::applicationIcon().pixmap(48).size(), QSize(48, 48));
    QVERIFY(showsSomething(ui::applicationIcon().pixmap(16).toImage()));

    // Each badge has its own colour: the verdicts can be told apart by their pictures alone.
    std::set<QRgb> centres;
    for (int badge = ui::kBadgeSafe; badge <= ui::kBadgeDangerous; ++badge) {
      const QImage image = ui::badgePicture(badge, 16).toImage();
      QCOMPARE(image.size(), QSize(16, 16));
      centres.insert(image.pixel(3, 8));
    }
    // The set merges equal colours, so two badges alike at the sampled pixel would leave fewer
    // than five.
    QCOMPARE(centres.size(), std::size_t{5});
    QVERIFY(ui::badgePicture(0, 16).isNull());
    QVERIFY(ui::badgePicture(6, 16).isNull());
  }

  void providerResolvesThemeNamesAndFiles() {
    platform::fake::FakeFileInfoSource files;
    files.setIconName(5, "tm-probe");
    files.setIconName(6, dir_.file("green.png"));
    ui::IconProvider icons(files);
    QCOMPARE(centre(icons.smallIcon(5), 16), QColor(Qt::blue));
    // The theme holds one 32-pixel picture: it fits here as it is, while the small icon above is
    // scaled down from it.
    QCOMPARE(icons.largeIcon(5).pixmap(32).size(), QSize(32, 32));
    QCOMPARE(icons.smallIcon(6).pixmap(16).size(), QSize(16, 16));
    QCOMPARE(centre(icons.largeIcon(6), 32), QColor(Qt::green));
  }

  void providerDrawsPixelsWhereTheCatalogueHoldsNoName() {
    platform::fake::FakeFileInfoSource files;
    // 16 x 16, the top half red and the bottom half half-transparent blue: rows run top-down.
    platform::IconPixels pixels{16, 16, std::vector<std::uint32_t>(16 * 16, 0xFFFF0000u)};
    // Row 8 starts at element 16 * 8 = 128 of 256. The value is alpha 0x80 = 128 with full blue,
    // not premultiplied, as the check of the lower half expects.
    std::fill(pixels.argb.begin() + 16 * 8, pixels.argb.end(), 0x800000FFu);
    files.setIconPixels(3, pixels);
    files.setIconPixels(4, platform::IconPixels{16, 16, {0xFFFF0000u}});  // too few pixels
    ui::IconProvider icons(files);
    // Converted to plain ARGB32, so that half-transparent pixels are compared in a known format.
    const QImage small =
        icons.smallIcon(3).pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(small.size(), QSize(16, 16));
    // Rows 2 and 13 lie on either side of the border between rows 7 and 8; a picture drawn upside
    // down would swap their colours.
    QCOMPARE(small.pixelColor(8, 2), QColor(Qt::red));
    QCOMPARE(small.pixelColor(8, 13), QColor(0, 0, 255, 128));
    // QIcon does not enlarge a pixmap by itself, so 32 pixels out of 16-pixel data means the
    // provider scaled it.
    QCOMPARE(icons.largeIcon(3).pixmap(32).size(), QSize(32, 32));
    const QIcon generic = ui::genericExecutablePicture();
    // One pixel where 256 are needed: the data is rejected whole and the generic picture stands
    // in.
    QCOMPARE(icons.smallIcon(4).pixmap(16).toImage(), generic.pixmap(16).toImage());
  }

  // The two ways a name can fail: a theme look-up without a match, and a full path with no file
  // behind it.
  void providerFallsBackToTheGenericPicture_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("name the theme lacks") << "tm-no-such-icon";
    QTest::newRow("missing file") << "/nonexistent/tm-no-such-icon.png";
  }

  void providerFallsBackToTheGenericPicture() {
    QFETCH(QString, name);
    platform::fake::FakeFileInfoSource files;
    files.setIconName(8, name.toStdString());
    ui::IconProvider icons(files);
    const QIcon generic = ui::genericExecutablePicture();
    QCOMPARE(icons.smallIcon(8).pixmap(16).toImage(), generic.pixmap(16).toImage());
    QCOMPARE(icons.largeIcon(8).pixmap(32).toImage(), generic.pixmap(32).toImage());
  }

  // Index 0 is an icon like any other (the first image of Windows' system image list); a
  // negative index is none, even where a catalogue would answer for it, and so is an index the
  // catalogue does not know.
  void providerDrawsIndexZeroAndNothingForNegativeAndUnknownIndexes() {
    platform::fake::FakeFileInfoSource files;
    files.setIconName(0, dir_.file("green.png"));
    files.setIconName(-1, dir_.file("green.png"));
    ui::IconProvider icons(files);
    QVERIFY(!icons.smallIcon(0).isNull());
    QVERIFY(!icons.largeIcon(0).isNull());
    // The catalogue has an entry for -1 and none for 42. Both give a null icon, unlike a known
    // index whose picture cannot be loaded, which gets the generic one.
    for (const std::int32_t index : {-1, 42}) {
      QVERIFY(icons.smallIcon(index).isNull());
      QVERIFY(icons.largeIcon(index).isNull());
    }
  }

  void providerAsksTheCatalogueOncePerIndex() {
    platform::fake::FakeFileInfoSource files;
    files.setIconName(6, dir_.file("green.png"));
    ui::IconProvider icons(files);
    QCOMPARE(centre(icons.smallIcon(6), 16), QColor(Qt::green));
    // The entry changes after the first look-up, so a provider that asked again would turn blue.
    files.setIconName(6, dir_.file("blue.png"));
    QCOMPARE(centre(icons.smallIcon(6), 16), QColor(Qt::green));
    // The large icon is first requested after the change and is still green: one answer serves
    // both sizes.
    QCOMPARE(centre(icons.largeIcon(6), 32), QColor(Qt::green));
    // A fresh provider remembers nothing and shows blue, which proves that the catalogue really
    // changed.
    QCOMPARE(centre(ui::IconProvider(files).smallIcon(6), 16), QColor(Qt::blue));
  }

 private:
  // A member, so the folder outlasts every case: icons made from files may read them only when a
  // pixmap is requested.
  testsupport::TempDir dir_;
};

// Supplies the GUI application object that QPixmap and QIcon need before any case runs.
QTEST_MAIN(PicturesTest)
#include "pictures_test.moc"
