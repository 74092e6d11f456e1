// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

#include "app/global_vars.h"
#include "platform/registry.h"
#include "platform/system_facts.h"

namespace app {

/// Fills `LanguageFile`, `LanguageTexts`, `EnglishTexts` and `SkinFile` of `vars` from the suite
/// key and the language folder (`vars.ToolDir` + "languages" + delimiter). Main thread, once,
/// while the record is built. Throws `platform::FileError` naming the file when the English or
/// the chosen language file cannot be read.
void loadTextCatalogue(Environment& vars, platform::SystemFacts& system,
                       platform::Registry& registry);

/// The text of `id` from the catalogue of `vars`: the chosen language first, English as the
/// fallback, "%s2" replaced by `second`, "%s" by `first`, every "&" doubled, leading blanks and
/// control characters removed. Empty when neither file has the identifier. Any thread.
std::string lookupText(const Environment& vars, std::string_view id, std::string_view first = {},
                       std::string_view second = {});

/// The same on the program-wide record (`currentEnvironment()`).
std::string lookupText(std::string_view id, std::string_view first = {},
                       std::string_view second = {});

}  // namespace app
