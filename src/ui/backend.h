// SPDX-License-Identifier: MIT
#pragma once

#include "platform/process_source.h"
#include "platform/registry.h"
#include "platform/system_facts.h"

namespace ui {

/// The platform services the program runs on; `main` picks the implementation.
struct Backend {
  platform::ProcessSource& processes;
  platform::Registry& registry;
  platform::SystemFacts& system;
};

}  // namespace ui
