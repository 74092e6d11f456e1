// SPDX-License-Identifier: MIT
#include "base/text_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using base::fileExtension;
using base::fileNamePart;
using base::folderPart;

// Pins down the string and path helpers with tables of inputs and expected results, one loop per
// table. The path tests run the same functions under two syntaxes, in which a backslash or a drive
// colon either splits a path or is an ordinary character. Most cases sit on a boundary: empty
// input, neighbours of the letter ranges, mixed line ends, text that contains its own replacement.
const platform::PathSyntax kLinux{"/", '/', false};
const platform::PathSyntax kWindows{"\\/", '\\', true};

TEST(TextUtils, TrimRemovesBlanksAndControlsButKeepsUtf8) {
  struct Case {
    std::string text, left, right, both;
  };
  // The explicit lengths keep the leading NUL, at which a plain literal would end. 0x7F is not
  // trimmed: trimRight drops only the 0x01 behind it, leaving 8 of 9 bytes, and the blank before
  // it stays.
  const std::vector<Case> cases = {
      {"", "", "", ""},
      {" \t\r\n", "", "", ""},
      {std::string("\0\x1f a b \x7f\x01", 9), "a b \x7f\x01", std::string("\0\x1f a b \x7f", 8),
       "a b \x7f"},
      // "É" is 0xC3 0x89 and "é" ends in 0xA9: bytes above 0x80 are text, not blanks.
      {"\xC3\x89t\xC3\xA9 ", "\xC3\x89t\xC3\xA9 ", "\xC3\x89t\xC3\xA9", "\xC3\x89t\xC3\xA9"},
      {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base::trimLeft(c.text), c.left);
    EXPECT_EQ(base::trimRight(c.text), c.right);
    EXPECT_EQ(base::trim(c.text), c.both);
  }
}

TEST(TextUtils, CaseFoldingTouchesAsciiLettersOnly) {
  // "@", "[", "`" and "{" are the direct neighbours of A, Z, a and z, so a range that is off by
  // one shows here.
  EXPECT_EQ(base::asciiLower("AbZ@[`{\xC3\x89"), "abz@[`{\xC3\x89");
  EXPECT_EQ(base::asciiUpper("azAZ@[`{\xC3\xA9"), "AZAZ@[`{\xC3\xA9");

  struct Case {
    std::string a, b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"Language", "LANGUAGE", true},
      {"svchost.EXE", "SVCHOST.exe", true},
      {"\xC3\x89", "\xC3\xA9", false},  // "É" and "é" stay different
      {"@", "`", false},                // 0x40 and 0x60 differ by the case bit but are no letters
      {"[", "{", false},
      {"abc", "abcd", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(base::equalsNoCase(c.a, c.b), c.equal);
  }
  EXPECT_TRUE(base::endsWithNoCase("C:\\WINDOWS\\Explorer.EXE", "\\explorer.exe"));
  // The text is shorter than the suffix, so a start position computed as size minus suffix size
  // would wrap around.
  EXPECT_FALSE(base::endsWithNoCase("xe", "exe"));
}

TEST(TextUtils, ReplaceAllDoesNotRescanWhatItInserted) {
  struct Case {
    std::string text, from, to, result;
  };
  // In the second case a search that resumed inside the inserted "%s%s" would never end. "aaa"
  // shows that matches are taken from the left without overlap: "aa" becomes "b" and one "a"
  // remains. An empty `from` leaves the text alone.
  const std::vector<Case> cases = {
      {"a&b&", "&", "&&", "a&&b&&"}, {"%s%s", "%s", "%s%s", "%s%s%s%s"},
      {"aaa", "aa", "b", "ba"},      {"xyz", "q", "r", "xyz"},
      {"%s2", "%s2", "", ""},        {"abc", "", "x", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.from);
    EXPECT_EQ(base::replaceAll(c.text, c.from, c.to), c.result);
  }
}

TEST(TextUtils, SplitLinesAtEveryKindOfLineEnd) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // A line end closes a line and does not open another, so "a\n" is one line and an empty text has
  // none. CR LF counts as one end: "a\r\r\nb\r\n" is CR, then CR LF, which gives one empty line in
  // between.
  const std::vector<Case> cases = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"a\n\rb", {"a", "", "b"}},  // LF CR is two line ends
      {"\r\n\r\n", {"", ""}},
      {"a\r\r\nb\r\n", {"a", "", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base::splitLines(c.text), c.lines);
  }
}

TEST(TextUtils, PathPartsFollowThePlatformSyntax) {
  struct Case {
    const platform::PathSyntax* syntax;
    std::string path, name, folder, extension;
  };
  // In each case folder and name joined give the path again, so the folder keeps its delimiter or
  // colon. The extension is taken from the name, from its last dot: "/opt/a.b/run" has none.
  const std::vector<Case> cases = {
      {&kLinux, "/usr/bin/bash", "bash", "/usr/bin/", ""},
      {&kLinux, "/opt/a.b/run", "run", "/opt/a.b/", ""},
      {&kLinux, "C:\\x\\tool.exe", "C:\\x\\tool.exe", "", ".exe"},
      {&kLinux, "C:name.exe", "C:name.exe", "", ".exe"},
      {&kLinux, "/tmp/", "", "/tmp/", ""},
      {&kLinux, "archive.tar.gz", "archive.tar.gz", "", ".gz"},
      {&kWindows, "C:\\Windows\\explorer.exe", "explorer.exe", "C:\\Windows\\", ".exe"},
      {&kWindows, "C:/tools\\x.dat", "x.dat", "C:/tools\\", ".dat"},
      {&kWindows, "C:name.exe", "name.exe", "C:", ".exe"},
      {&kWindows, "[System Process]", "[System Process]", "", ""},
      {&kWindows, "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fileNamePart(c.path, *c.syntax), c.name);
    EXPECT_EQ(folderPart(c.path, *c.syntax), c.folder);
    EXPECT_EQ(fileExtension(c.path, *c.syntax), c.extension);
  }
}

TEST(TextUtils, TrailingDelimiter) {
  struct Case {
    const platform::PathSyntax* syntax;
    std::string path, result;
  };
  // An empty path gains a delimiter too. A path ending in any delimiter of its syntax stays as it
  // is, so "C:/x/" is kept under kWindows, while under kLinux the backslash of "C:\" does not
  // count and "/" is added.
  const std::vector<Case> cases = {
      {&kLinux, "", "/"},         {&kLinux, "/opt", "/opt/"},      {&kLinux, "/opt/", "/opt/"},
      {&kLinux, "C:\\", "C:\\/"}, {&kWindows, "C:\\x", "C:\\x\\"}, {&kWindows, "C:/x/", "C:/x/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(base::withTrailingDelimiter(c.path, *c.syntax), c.result);
  }
}

}  // namespace
