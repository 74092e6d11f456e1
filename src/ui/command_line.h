// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ui {

/// Splits a typed command (UTF-8) into words as the desktop's run dialogs do: white space
/// separates words, a pair of double quotes keeps white space inside a word ("My Notes.txt"),
/// three double quotes in a row stand for one double quote, and there are no other escapes. Empty
/// words are dropped, so `""` alone gives nothing.
std::vector<std::string> splitCommandLine(std::string_view command);

}  // namespace ui
