// SPDX-License-Identifier: MIT
#pragma once

#include "platform/desktop.h"
#include "platform/file_info_source.h"
#include "platform/process_source.h"
#include "platform/registry.h"
#include "platform/system_facts.h"
#include "platform/system_load.h"
#include "platform/window_source.h"

namespace ui {

/// The platform services the program runs on; `main` picks the implementation.
struct Backend {
  platform::ProcessSource& processes;
  platform::Registry& registry;
  platform::SystemFacts& system;
  platform::FileInfoSource& files;
  platform::SystemLoadSource& load;
  platform::WindowSource& windows;
  platform::Desktop& desktop;
};

}  // namespace ui
