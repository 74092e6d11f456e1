// SPDX-License-Identifier: MIT
#include "base/json_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(JsonText, EscapesWhatRfc8259AsksAndReplacesWhatIsNotUtf8) {
  struct Case {
    std::string text;
    std::string json;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"", "\"\""},
      {"plain name", "\"plain name\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"a/b", "\"a/b\""},
      {"tab\there", "\"tab\\there\""},
      {"line\nbreak\r", "\"line\\nbreak\\r\""},
      {"\b\f", "\"\\b\\f\""},
      {std::string("nul\0byte", 8), "\"nul\\u0000byte\""},
      {"\x01\x1f", "\"\\u0001\\u001f\""},
      {"\x1b[31mred", "\"\\u001b[31mred\""},
      {"del\x7f", "\"del\\u007f\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},            // é kept
      {"\xE2\x80\xAE", "\"\xE2\x80\xAE\""},          // U+202E kept (valid text)
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // U+1F600 kept
      {"bad\xFF"
       "byte",
       "\"bad" + fffd + "byte\""},       // a byte that never starts one
      {"\xC3", "\"" + fffd + "\""},      // cut off at the end
      {"\xE2\x82", "\"" + fffd + "\""},  // cut off: one replacement
      {"\xE2\x82"
       "x",
       "\"" + fffd + "x\""},                               // cut off before an ASCII letter
      {"\xC0\xAF", "\"" + fffd + fffd + "\""},             // overlong "/"
      {"\xE0\x80\xAF", "\"" + fffd + fffd + fffd + "\""},  // overlong, three bytes
      {"\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},  // a surrogate half
      {"\xF4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""},  // past U+10FFFF
      {"\x80\x80", "\"" + fffd + fffd + "\""},                        // lone continuation bytes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base::jsonString(c.text), c.json) << c.text;
  }
}

}  // namespace
