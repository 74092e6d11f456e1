// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <map>

#include "ui/desktop_session.h"

namespace {

// One set of display settings and the answer expected for it. A platform list separates its names
// with semicolons, and a name may carry options after a colon; "what" names the case when it
// fails.
struct DisplayCase {
  const char* what;
  const char* platforms;
  const char* display;
  const char* waylandDisplay;
  bool lacks;
};

// Qt's default plugin draws on an X display on Linux, on the session's desktop on Windows.
#ifdef _WIN32
constexpr bool kDefaultNeedsADisplayNamed = false;
#else
// Decides the first case below, where no platform is asked for and no display is named.
constexpr bool kDefaultNeedsADisplayNamed = true;
#endif

class LacksDisplayTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(LacksDisplayTest, OnlyWhenEveryPlatformAskedForNeedsADisplayAndNoneIsNamed) {
  const DisplayCase& c = GetParam();
  const ui::DisplaySettings settings{QString::fromUtf8(c.platforms), QString::fromUtf8(c.display),
                                     QString::fromUtf8(c.waylandDisplay)};
  EXPECT_EQ(ui::lacksDisplay(settings), c.lacks) << c.what;
}

// One platform that needs no display settles the answer: "xcb;vnc" is not lacking, "wayland;xcb"
// is. Either display variable is enough, even WAYLAND_DISPLAY for xcb.
INSTANTIATE_TEST_SUITE_P(
    Cases, LacksDisplayTest,
    ::testing::Values(DisplayCase{"default platform, nothing set", "", "", "",
                                  kDefaultNeedsADisplayNamed},
                      DisplayCase{"windows, nothing set", "windows", "", "", false},
                      DisplayCase{"xcb, nothing set", "xcb", "", "", true},
                      DisplayCase{"xcb with options", "xcb:nomitshm", "", "", true},
                      DisplayCase{"wayland then xcb", "wayland;xcb", "", "", true},
                      DisplayCase{"default platform, DISPLAY", "", ":0", "", false},
                      DisplayCase{"xcb, WAYLAND_DISPLAY", "xcb", "", "wayland-0", false},
                      DisplayCase{"offscreen", "offscreen", "", "", false},
                      DisplayCase{"vnc after xcb", "xcb;vnc", "", "", false}));

// A wanted face, what is drawn for each family, and the family that should be chosen.
struct FontCase {
  const char* what;
  const char* face;
  // What the toolkit draws for each family it is asked for; a family not here is drawn as the
  // toolkit's last resort.
  std::map<QString, QString> drawn;
  const char* family;
};

class WindowFontFamilyTest : public ::testing::TestWithParam<FontCase> {};

TEST_P(WindowFontFamilyTest, TheSystemsFaceWhereDrawnAsItselfElseASansFallback) {
  const FontCase& c = GetParam();
  // Stands in for the toolkit's font lookup. A family counts as present when the lookup gives back
  // its own name.
  const auto drawn = [&](const QString& family) {
    const auto found = c.drawn.find(family);
    return found != c.drawn.end() ? found->second : QString("Last Resort Serif");
  };
  EXPECT_EQ(ui::windowFontFamily(QString::fromUtf8(c.face), drawn), QString::fromUtf8(c.family))
      << c.what;
}

// Letter case does not matter: TAHOMA drawn as Tahoma is kept as asked. In the Wine case both
// fallbacks are real and Liberation Sans wins, so it is tried before DejaVu Sans. Arial drawn as
// DejaVu Serif is passed over, and with nothing usable the wanted face itself is returned.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowFontFamilyTest,
    ::testing::Values(
        FontCase{
            "installed", "Segoe UI", {{"Segoe UI", "Segoe UI"}, {"Arial", "Arial"}}, "Segoe UI"},
        FontCase{"installed, another case", "TAHOMA", {{"TAHOMA", "Tahoma"}}, "TAHOMA"},
        FontCase{"a name that stands for a missing face (Wine's MS Shell Dlg)",
                 "MS Shell Dlg",
                 {{"MS Shell Dlg", "DejaVu Math TeX Gyre"},
                  {"DejaVu Sans", "DejaVu Sans"},
                  {"Liberation Sans", "Liberation Sans"}},
                 "Liberation Sans"},
        FontCase{"missing, a fallback that is itself an alias",
                 "Tahoma",
                 {{"Arial", "DejaVu Serif"}, {"Noto Sans", "Noto Sans"}},
                 "Noto Sans"},
        FontCase{"nothing drawn as itself", "MS Shell Dlg 2", {}, "MS Shell Dlg 2"}));

}  // namespace
