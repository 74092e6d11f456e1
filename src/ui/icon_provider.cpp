// SPDX-License-Identifier: MIT
#include "ui/icon_provider.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>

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
  if (index <= 0) return kNone;
  if (const auto found = cache_.find(index); found != cache_.end()) return found->second;

  Entry entry;
  const QString name = QString::fromStdString(files_.iconName(index));
  if (!name.isEmpty()) {
    const QIcon icon = resolve(name);
    entry.small = rendered(icon, kSmallSize);
    entry.large = rendered(icon, kLargeSize);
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
