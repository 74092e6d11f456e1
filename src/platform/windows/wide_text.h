// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace platform::windows {

/// UTF-8, the tool's text everywhere above the platform layer, to the UTF-16 of the wide Win32
/// calls. An invalid byte sequence becomes U+FFFD each, so that a name read from outside can
/// always be passed on. Any thread.
std::wstring toWide(std::string_view utf8);

/// UTF-16 from a wide Win32 call to UTF-8. An unpaired surrogate (file names may hold them)
/// becomes U+FFFD. Any thread.
std::string toUtf8(std::wstring_view utf16);

/// The system's text for a Win32 error code (`GetLastError()`), in UTF-8, without the trailing
/// line break, followed by the code in parentheses: "Access is denied. (5)". Any thread.
std::string errorText(unsigned long code);

}  // namespace platform::windows
