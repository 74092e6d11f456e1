// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_info_source.h"

namespace platform::windows {

/// Version information, icons and type names from the system.
///
/// Version information: GetFileVersionInfoSizeW / GetFileVersionInfoW (the system's loader picks
/// the version resource's language: neutral, the user's, the user's primary language, English,
/// the first), then the first entry (language, code page) of \VarFileInfo\Translation names the
/// one string table read, as the PE reader of the Linux backend reads files; without a
/// translation table nothing is filled, not even the fixed file information. The ten strings
/// are read with VerQueryValueW in the order of `FileVersionInfo`; a missing one stays empty.
///
/// Icons: the index in the system's small image list that SHGetFileInfoW answers (by path, or by
/// extension without touching a file); `iconName` is always empty, the pictures come from
/// `iconPixels` (ImageList_GetIcon, then GetIconInfo and GetDIBits of its bitmaps; an icon
/// without alpha takes its mask as transparency). Type names: SHGetFileInfoW SHGFI_TYPENAME.
///
/// Thread: any thread, several at once; each shell call runs inside COM initialised for that
/// call on the calling thread (joining what the thread already has).
class WindowsFileInfoSource final : public FileInfoSource {
 public:
  FileVersionInfo readVersionInfo(const std::string& path, std::string_view extraKey) override;
  /// A program's name and icon do not depend on its arguments here: both always missing.
  ProgramPresentation describeProgram(const std::string& path,
                                      const std::vector<std::string>& arguments) override {
    static_cast<void>(path);
    static_cast<void>(arguments);
    return {};
  }
  /// The version resource chooses the language of its names by the user's language: nothing to
  /// set here.
  void setNameLanguage(const std::string& locale) override { static_cast<void>(locale); }
  std::int64_t iconIndexByPath(const std::string& path) override;
  std::int64_t iconIndexByExtension(const std::string& extension) override;
  std::string iconName(std::int64_t index) override;
  std::optional<IconPixels> iconPixels(std::int64_t index) override;
  std::string typeName(const std::string& extension) override;
};

}  // namespace platform::windows
