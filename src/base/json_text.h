// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace base {

/// `text` as a JSON string (RFC 8259), quotes included: `"` and `\` escaped, the control
/// characters U+0000 to U+001F as `\b`, `\f`, `\n`, `\r`, `\t` or `\u00XX`, and U+007F as
/// `\u007f` so that a terminal shows no control. Texts come from outside (process names, paths,
/// command lines): a byte sequence that is not UTF-8 (a stray byte, a cut-off, overlong or
/// surrogate sequence, one past U+10FFFF) becomes U+FFFD, one per maximal bad part as the Unicode
/// standard advises; valid UTF-8 is kept as it is.
std::string jsonString(std::string_view text);

}  // namespace base
