// SPDX-License-Identifier: MIT
#include "platform/windows/wide_text.h"

#include <gtest/gtest.h>

namespace {

using platform::windows::errorText;
using platform::windows::toUtf8;
using platform::windows::toWide;

TEST(WideText, RoundTripsAndReplacesWhatCannotBeConverted) {
  struct Case {
    std::string utf8;
    std::wstring wide;
  };
  const Case cases[] = {
      {"", L""},
      {"notepad.exe", L"notepad.exe"},
      {"C:\\Program Files\\K\xc3\xb6ln\\a.exe", L"C:\\Program Files\\K\u00f6ln\\a.exe"},
      {"\xf0\x9f\x98\x80", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}},  // outside the BMP
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toWide(c.utf8), c.wide) << c.utf8;
    EXPECT_EQ(toUtf8(c.wide), c.utf8) << c.utf8;
  }
  EXPECT_EQ(toWide("a\xff"
                   "b"),
            (std::wstring{L'a', wchar_t(0xFFFD), L'b'}));
  EXPECT_EQ(toUtf8(std::wstring{L'a', wchar_t(0xD800), L'b'}),
            "a\xef\xbf\xbd"
            "b");
}

TEST(WideText, ErrorTextEndsWithTheCode) {
  const std::string text = errorText(5);  // access denied
  ASSERT_GE(text.size(), 4u);
  EXPECT_EQ(text.substr(text.size() - 4), " (5)");
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

}  // namespace
