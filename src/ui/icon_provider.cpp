// SPDX-License-Identifier: MIT
#include "ui/icon_provider.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

#include <cstring>

#include "ui/pictures.h"

namespace ui {

namespace {

constexpr int kSmallSize = 16;
constexpr int kLargeSize = 32;

/// `icon` drawn once at `size`, or a null icon when it draws nothing there (a missing or
/// unreadable file, a theme without the name).
QIcon rendered(const QIcon& icon, int size) {
  if (icon.isNull()) return {};
  const qreal ratio = qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
  const QPixmap pixmap = icon.pixmap(QSize(size, size), ratio);
  if (pixmap.isNull()) return {};
  return QIcon(pixmap);
}

/// The picture of a catalogue that holds pixels, at `size` (a small icon is enlarged for the
/// large one); a null icon for a malformed one.
QIcon fromPixels(const platform::IconPixels& pixels, int size) {
  if (pixels.width <= 0 || pixels.height <= 0 ||
      pixels.argb.size() != static_cast<std::size_t>(pixels.width) * pixels.height) {
    return {};
  }
  QImage image(pixels.width, pixels.height, QImage::Format_ARGB32);
  for (int row = 0; row < pixels.height; ++row) {
    std::memcpy(image.scanLine(row),
                pixels.argb.data() + static_cast<std::size_t>(row) * pixels.width,
                static_cast<std::size_t>(pixels.width) * sizeof(std::uint32_t));
  }
  return QIcon(QPixmap::fromImage(
      image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

QIcon resolve(const QString& name) {
  if (QDir::isAbsolutePath(name)) return QIcon(name);
  return QIcon::fromTheme(name);
}

}  // namespace

IconProvider::IconProvider(platform::FileInfoSource& files) : files_(files) {}

QIcon IconProvider::smallIcon(std::int32_t index) { return entry(index).small; }

QIcon IconProvider::largeIcon(std::int32_t index) { return entry(index).large; }

const IconProvider::Entry& IconProvider::entry(std::int32_t index) {
  static const Entry kNone;
  if (index < 0) return kNone;
  if (const auto found = cache_.find(index); found != cache_.end()) return found->second;

  Entry entry;
  const QString name = QString::fromStdString(files_.iconName(index));
  if (!name.isEmpty()) {
    const QIcon icon = resolve(name);
    entry.small = rendered(icon, kSmallSize);
    entry.large = rendered(icon, kLargeSize);
    if (entry.small.isNull() || entry.large.isNull()) entry = generic();
  } else if (const auto pixels = files_.iconPixels(index)) {
    entry.small = fromPixels(*pixels, kSmallSize);
    entry.large = fromPixels(*pixels, kLargeSize);
    if (entry.small.isNull() || entry.large.isNull()) entry = generic();
  }
  return cache_.emplace(index, std::move(entry)).first->second;
}

const IconProvider::Entry& IconProvider::generic() {
  if (generic_.small.isNull()) {
    const QIcon picture = genericExecutablePicture();
    generic_ = Entry{rendered(picture, kSmallSize), rendered(picture, kLargeSize)};
  }
  return generic_;
}

}  // namespace ui
