// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/path_syntax.h"

// Small text helpers shared by the whole core. Texts are UTF-8; "blanks and control
// characters" are the bytes up to and including the blank (0x00-0x20), so multi-byte UTF-8
// sequences are never cut. Case folding touches the ASCII letters A to Z only.
namespace base {

/// True for a blank or a control character (bytes 0x00 to 0x20).
constexpr bool isBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 0x20; }

std::string_view trimLeft(std::string_view text);
std::string_view trimRight(std::string_view text);
std::string_view trim(std::string_view text);

char asciiLower(char c);
std::string asciiLower(std::string_view text);
std::string asciiUpper(std::string_view text);
/// Equal when only the case of ASCII letters differs.
bool equalsNoCase(std::string_view a, std::string_view b);
/// `text` ends with `suffix`, ASCII letters compared without case.
bool endsWithNoCase(std::string_view text, std::string_view suffix);

/// Replaces every occurrence of `from` (non-empty) by `to`, scanning left to right; text that
/// `to` brought in is not searched again.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

/// Splits at CR LF, a lone CR or a lone LF. A final line end does not start another line, so
/// "a\n" gives one line; "" gives none.
std::vector<std::string> splitLines(std::string_view text);

/// The text after the last path delimiter (or drive colon, where the syntax has drives).
std::string fileNamePart(std::string_view path, const platform::PathSyntax& syntax);
/// The text up to and including the last path delimiter (or drive colon); empty when none.
std::string folderPart(std::string_view path, const platform::PathSyntax& syntax);
/// The file name's extension with its dot ("" when the file name has no dot).
std::string fileExtension(std::string_view path, const platform::PathSyntax& syntax);
/// `path` with the preferred delimiter appended when it does not end with a delimiter; an
/// empty path becomes a lone delimiter.
std::string withTrailingDelimiter(std::string_view path, const platform::PathSyntax& syntax);
bool isPathDelimiter(char c, const platform::PathSyntax& syntax);

}  // namespace base
