// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

#include "base/text_ids.h"

namespace ui {

// The texts of failures that each platform words in its own terms: on Linux the desktop's opener
// and file manager, and the browsers that refuse to run for the root user; on Windows the
// system's shell, which has neither. The system's own reason follows on a line of its own where
// it gives one.
#ifdef Q_OS_WIN
inline constexpr const char* kNoBrowserTextId = base::kTextNoBrowserWindows;
inline constexpr const char* kNoPropertiesTextId = base::kTextNoPropertiesWindows;
#else
inline constexpr const char* kNoBrowserTextId = base::kTextNoBrowser;
inline constexpr const char* kNoPropertiesTextId = base::kTextNoFileManager;
#endif

}  // namespace ui
