// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

#include "knowledge/block_list.h"
#include "platform/process_source.h"

// The texts of the questions and messages about actions on a process, shared by the commands
// that act on processes, so that each refusal is told the same way. User-interface thread (the
// catalogue).
namespace ui {

/// A text of the catalogue with its placeholders filled, as plain text (the catalogue's doubled
/// "&" undone).
std::string plainText(const char* id, std::string_view first = {}, std::string_view second = {});
/// The same for a text that counts: the form of `count` in the catalogue's language.
std::string plainPluralText(const char* id, std::int64_t count, std::string_view first = {},
                            std::string_view second = {});

/// Why the system refused, in the user's words. `changingPriority`: a refusal on the user's own
/// process can only be of a raise, which needs a privilege.
std::string refusalReason(const platform::ProcessActionResult& result, bool changingPriority);

/// What failed (`heading`, a text naming the process with its "%s") and why, as one message.
QString failureMessage(const char* heading, const std::string& subject,
                       const platform::ProcessActionResult& result, bool changingPriority);

/// A process's name and executable as the questions name it, direction controls made visible.
std::string visibleSubject(std::string_view name, std::string_view exeName);

/// The process as the messages name it: "Editor (gedit) with the process id 42".
std::string processSubject(std::string_view name, const knowledge::ListedProcess& process);

}  // namespace ui
