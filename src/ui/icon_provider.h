// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>

#include <cstdint>
#include <unordered_map>

#include "platform/file_info_source.h"

namespace ui {

/// Turns icon catalogue indexes into icons: the list's small (16 pixel) and the panel's large
/// (32 pixel) ones. The catalogue names either an icon of the desktop's theme or an icon file;
/// a theme that lacks the name gives the generic executable picture, and so does a file that
/// draws nothing. Negative indexes, and indexes the catalogue does not know, give a null icon; 0
/// is an index like any other (the first image of Windows' system image list).
///
/// Each index is resolved once: the catalogue is not asked again and the pictures are rendered
/// at their size once, since the list repaints its icons every second.
///
/// Thread: user-interface thread only.
class IconProvider {
 public:
  explicit IconProvider(platform::FileInfoSource& files);

  QIcon smallIcon(std::int32_t index);
  QIcon largeIcon(std::int32_t index);

 private:
  struct Entry {
    QIcon small;
    QIcon large;
  };
  const Entry& entry(std::int32_t index);
  const Entry& generic();

  platform::FileInfoSource& files_;
  std::unordered_map<std::int32_t, Entry> cache_;
  Entry generic_;
};

}  // namespace ui
