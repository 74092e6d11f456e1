// SPDX-License-Identifier: MIT
#pragma once

#include "platform/backend.h"

namespace ui {

/// The platform services the program runs on; `main` gets them from `platform::makeBackend`.
using Backend = platform::Backend;

}  // namespace ui
