// SPDX-License-Identifier: MIT
#include "ui/pictures.h"

#include <QDirIterator>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#ifndef TM_PNG_PICTURES
#include <QSvgRenderer>
#endif

#include <algorithm>
#include <array>
#include <mutex>

// The resources are compiled into a static library, where nothing else refers to them, so the
// linker would drop them without this explicit registration.
static void registerPictureResources() {
  static std::once_flag once;
  std::call_once(once, [] { Q_INIT_RESOURCE(pictures); });
}

namespace ui {

namespace {

const QString kPrefix = QStringLiteral(":/pictures/");

// The sizes of the list, toolbar, menus and panel at pixel ratios 1 and 2, and of launchers.
constexpr std::array kSizes{16, 24, 32, 48, 64, 128, 256};

qreal screenRatio() {
  return qGuiApp != nullptr ? std::max<qreal>(1.0, qGuiApp->devicePixelRatio()) : 1.0;
}

// Per kind of shipped picture: pictureImage(name, pixels) draws picture `name` (its file name
// without the extension) `pixels` square; pictureIcon(name, largest) makes it an icon once at the
// common sizes up to `largest` pixels, so that painting never renders it again. Both give null
// for a name that the tool ships no picture of.
#ifdef TM_PNG_PICTURES

// Each picture was rendered at build time as <name>_<pixels>.png at the sizes of kSizes that the
// window draws it at; any other size is scaled from the nearest larger rendering.
const QString kPictureFilter = QStringLiteral("*.png");

QImage pictureImage(const QString& name, int pixels) {
  registerPictureResources();
  QImage best;
  for (const int size : kSizes) {
    QImage image(kPrefix + name + QStringLiteral("_%1.png").arg(size));
    if (image.isNull()) continue;
    best = std::move(image);
    if (size >= pixels) break;
  }
  if (best.isNull() || best.width() == pixels) return best;
  return best.scaled(pixels, pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QIcon pictureIcon(const char* name, int largest = 64) {
  QIcon icon;
  for (const int size : kSizes) {
    if (size > largest) break;
    const QImage image = pictureImage(QLatin1String(name), size);
    if (image.isNull()) return {};
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

#else

const QString kPictureFilter = QStringLiteral("*.svg");

QImage render(QSvgRenderer& renderer, int pixels) {
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  renderer.render(&painter);
  painter.end();
  return image;
}

QImage pictureImage(const QString& name, int pixels) {
  registerPictureResources();
  QSvgRenderer renderer(kPrefix + name + QStringLiteral(".svg"));
  if (!renderer.isValid()) return {};
  return render(renderer, pixels);
}

QIcon pictureIcon(const char* name, int largest = 64) {
  registerPictureResources();
  QSvgRenderer renderer(kPrefix + QLatin1String(name) + QStringLiteral(".svg"));
  if (!renderer.isValid()) return {};
  QIcon icon;
  for (const int size : kSizes) {
    if (size <= largest) icon.addPixmap(QPixmap::fromImage(render(renderer, size)));
  }
  return icon;
}

#endif

}  // namespace

QStringList picturePaths() {
  registerPictureResources();
  QStringList paths;
  QDirIterator it(kPrefix, {kPictureFilter}, QDir::Files);
  while (it.hasNext()) paths << it.next();
  return paths;
}

QIcon commandPicture(CommandPictureId id) {
  switch (id) {
    case CommandPictureId::Stop:
      return pictureIcon("stop");
    case CommandPictureId::Block:
      return pictureIcon("block");
    case CommandPictureId::Details:
      return pictureIcon("details");
    case CommandPictureId::WebLookup:
      return pictureIcon("web");
    case CommandPictureId::Properties:
      return pictureIcon("properties");
    case CommandPictureId::Help:
      return pictureIcon("help");
  }
  return {};
}

QPixmap badgePicture(int badge, int size) {
  static constexpr std::array kNames{"badge_safe", "badge_probably_safe", "badge_unknown",
                                     "badge_possibly_dangerous", "badge_dangerous"};
  if (badge < 1 || badge > static_cast<int>(kNames.size()) || size <= 0) return {};
  const qreal ratio = screenRatio();
  QPixmap pixmap = QPixmap::fromImage(pictureImage(
      QLatin1String(kNames[static_cast<std::size_t>(badge - 1)]), qRound(size * ratio)));
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

// Window managers and task switchers show the window icon large.
QIcon applicationIcon() { return pictureIcon("application", 256); }

QIcon genericExecutablePicture() { return pictureIcon("executable"); }

}  // namespace ui
