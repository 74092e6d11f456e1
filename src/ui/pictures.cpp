// SPDX-License-Identifier: MIT
#include "ui/pictures.h"

#include <QDirIterator>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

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

QString resourcePath(const char* file) {
  registerPictureResources();
  return kPrefix + QLatin1String(file);
}

QImage render(QSvgRenderer& renderer, int pixels) {
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  renderer.render(&painter);
  painter.end();
  return image;
}

qreal screenRatio() {
  return qGuiApp != nullptr ? std::max<qreal>(1.0, qGuiApp->devicePixelRatio()) : 1.0;
}

}  // namespace

QStringList picturePaths() {
  registerPictureResources();
  QStringList paths;
  QDirIterator it(kPrefix, {QStringLiteral("*.svg")}, QDir::Files);
  while (it.hasNext()) paths << it.next();
  return paths;
}

QIcon svgIcon(const QString& path, int largest) {
  QSvgRenderer renderer(path);
  if (!renderer.isValid()) return {};
  // The sizes of the list, toolbar, menus and panel at pixel ratios 1 and 2, and of launchers.
  static constexpr std::array kSizes{16, 24, 32, 48, 64, 128, 256};
  QIcon icon;
  for (const int size : kSizes) {
    if (size <= largest) icon.addPixmap(QPixmap::fromImage(render(renderer, size)));
  }
  return icon;
}

QIcon commandPicture(CommandPictureId id) {
  switch (id) {
    case CommandPictureId::Stop:
      return svgIcon(resourcePath("stop.svg"));
    case CommandPictureId::Block:
      return svgIcon(resourcePath("block.svg"));
    case CommandPictureId::Details:
      return svgIcon(resourcePath("details.svg"));
    case CommandPictureId::WebLookup:
      return svgIcon(resourcePath("web.svg"));
    case CommandPictureId::Properties:
      return svgIcon(resourcePath("properties.svg"));
    case CommandPictureId::Help:
      return svgIcon(resourcePath("help.svg"));
  }
  return {};
}

QPixmap badgePicture(int badge, int size) {
  static constexpr std::array kFiles{"badge_safe.svg", "badge_probably_safe.svg",
                                     "badge_unknown.svg", "badge_possibly_dangerous.svg",
                                     "badge_dangerous.svg"};
  if (badge < 1 || badge > static_cast<int>(kFiles.size()) || size <= 0) return {};
  QSvgRenderer renderer(resourcePath(kFiles[static_cast<std::size_t>(badge - 1)]));
  const qreal ratio = screenRatio();
  QPixmap pixmap = QPixmap::fromImage(render(renderer, qRound(size * ratio)));
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

// Window managers and task switchers show the window icon large.
QIcon applicationIcon() { return svgIcon(resourcePath("application.svg"), 256); }

QIcon genericExecutablePicture() { return svgIcon(resourcePath("executable.svg")); }

}  // namespace ui
