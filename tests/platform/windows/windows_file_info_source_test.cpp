// SPDX-License-Identifier: MIT
#include "platform/windows/windows_file_info_source.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/windows/wide_text.h"
#include "platform/windows/windows_test_support.h"

namespace {

using platform::FileVersionInfo;
using platform::windows::toUtf8;
using platform::windows::WindowsFileInfoSource;

// The fixtures are built beside the test program.
std::string besideTheTest(const char* name) {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder(self, length);
  folder.resize(folder.find_last_of(L"\\/") + 1);
  return toUtf8(folder) + name;
}

TEST(WindowsFileInfoSourceTest, ReadsTheTableThatTheFirstTranslationNames) {
  WindowsFileInfoSource files;
  const FileVersionInfo info =
      files.readVersionInfo(besideTheTest("version_fixture.exe"), "PrivateBuild");
  EXPECT_EQ(info.companyName, "Morvane Fixtures");
  EXPECT_EQ(info.fileDescription, "Version fixture");
  EXPECT_EQ(info.fileVersion, "1.2.3.4");
  EXPECT_EQ(info.internalName, "fixture");
  EXPECT_EQ(info.legalCopyright, "Copyright 2026");
  EXPECT_EQ(info.legalTrademarks, "") << "a missing string stays empty";
  EXPECT_EQ(info.originalFileName, "version_fixture.exe");
  EXPECT_EQ(info.productName, "K\xC3\xB6ln Tools");
  EXPECT_EQ(info.productVersion, "5.6");
  EXPECT_EQ(info.comments, "no trademarks");
  EXPECT_EQ(info.extraValue, "extra value");
  EXPECT_EQ(info.summary, "");
  const platform::FixedFileInfo fixed{0xFEEF04BD, 0x00010000, 0x00010002, 0x00030004, 0x00050006,
                                      0x00070008, 0x3F,       0x2,        0x40004,    0x1,
                                      0x0,        0,          0};
  EXPECT_EQ(info.fixedInfo, fixed);
}

TEST(WindowsFileInfoSourceTest, WhatTheFileDoesNotSayStaysEmpty) {
  WindowsFileInfoSource files;
  const std::string cases[] = {
      besideTheTest("no_translation_fixture.exe"),  // nothing without a translation table
      besideTheTest("no-such-file.exe"),
      besideTheTest("test_platform_windows.exe"),  // no version resource at all
      "",
      std::string("a\0b", 3),
  };
  for (const std::string& path : cases) {
    EXPECT_EQ(files.readVersionInfo(path, "CompanyName"), FileVersionInfo{}) << path;
  }
}

TEST(WindowsFileInfoSourceTest, IconsAreIndexesOfPicturesWithPixels) {
  WindowsFileInfoSource files;
  const std::int64_t byPath = files.iconIndexByPath(besideTheTest("version_fixture.exe"));
  const std::int64_t byExtension = files.iconIndexByExtension(".txt");
  EXPECT_GE(byPath, 0);
  EXPECT_GE(byExtension, 0);
  EXPECT_EQ(files.iconIndexByPath(besideTheTest("no-such-file.exe")), -1);
  EXPECT_EQ(files.iconIndexByExtension(std::string(".a\0b", 4)), -1);
  EXPECT_EQ(files.iconName(byExtension), "") << "the catalogue holds pictures, not names";

  for (const std::int64_t index : {byPath, byExtension}) {
    // Index 0 is the list's first picture, which Wine answers for an executable without an icon.
    const auto pixels = files.iconPixels(index);
    ASSERT_TRUE(pixels.has_value()) << index;
    EXPECT_GT(pixels->width, 0);
    EXPECT_GT(pixels->height, 0);
    ASSERT_EQ(pixels->argb.size(), static_cast<std::size_t>(pixels->width) * pixels->height);
    bool drawsSomething = false;
    for (const std::uint32_t pixel : pixels->argb) drawsSomething = drawsSomething || pixel >> 24;
    EXPECT_TRUE(drawsSomething) << "an icon of nothing but transparent pixels: " << index;
  }
  EXPECT_TRUE(files.iconPixels(0).has_value());
  EXPECT_EQ(files.iconPixels(-1), std::nullopt);
  EXPECT_EQ(files.iconPixels(1 << 30), std::nullopt);
}

TEST(WindowsFileInfoSourceTest, TypeNamesAreTheShells) {
  WindowsFileInfoSource files;
  EXPECT_NE(files.typeName(".exe"), "");
  EXPECT_EQ(files.typeName(std::string(".a\0b", 4)), "");
}

}  // namespace
