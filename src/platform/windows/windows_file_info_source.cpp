// SPDX-License-Identifier: MIT
#include "platform/windows/windows_file_info_source.h"

#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <climits>
#include <cwchar>
#include <vector>

#include "platform/windows/com_scope.h"
#include "platform/windows/wide_text.h"

namespace platform::windows {

namespace {

// The text at `query` in a version block; empty when it is missing.
std::string queryString(const std::vector<BYTE>& block, const std::wstring& query) {
  // The pointer that VerQueryValueW hands back points into `block` itself, so the text is
  // converted to a string of its own before the block can go away.
  void* found = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), query.c_str(), &found, &length) || found == nullptr) return {};
  const auto* text = static_cast<const wchar_t*>(found);
  // The reported length may count the closing zero; wcsnlen stops at the first zero and never
  // looks past that length, so a value without a terminator cannot run on into the next one.
  return toUtf8(std::wstring_view(text, wcsnlen(text, length)));
}

// A file name that has `extension` and names no file the shell would look at.
std::wstring probeName(const std::string& extension) { return L"file" + toWide(extension); }

// Refuses what would turn the probe name into a path, a drive or stream name, or a text cut at a
// zero. The length 4 is given because the fourth character is itself a zero. An empty extension
// passes and is asked about as plain "file".
bool usableExtension(const std::string& extension) {
  return extension.find_first_of(std::string_view("\\/:\0", 4)) == std::string::npos;
}

// The system's small image list, which every icon index names a picture in.
HIMAGELIST smallImageList() {
  // With SHGFI_SYSICONINDEX the return value is the image list's handle. The list belongs to the
  // system, so callers must not destroy it. SHGFI_USEFILEATTRIBUTES means that "file.txt" need not
  // exist.
  SHFILEINFOW info{};
  return reinterpret_cast<HIMAGELIST>(
      SHGetFileInfoW(L"file.txt", FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                     SHGFI_USEFILEATTRIBUTES | SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
}

// The 32-bit top-down pixels of `bitmap` (blue, green, red, alpha in memory: ARGB as numbers).
std::vector<std::uint32_t> pixelsOf(HDC dc, HBITMAP bitmap, int width, int height) {
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = width;
  format.bmiHeader.biHeight = -height;  // top-down
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  // At 32 bits a pixel the rows carry no padding, so width * height numbers hold the whole
  // picture. The cast comes first so that the product is computed as size_t.
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  // GetDIBits returns the number of rows copied; a partial copy counts as failure, which callers
  // see as an empty vector.
  if (GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &format, DIB_RGB_COLORS) !=
      height) {
    return {};
  }
  return pixels;
}

}  // namespace

// Each early return hands back what has been filled so far, so a file without a version resource
// gives an empty result and no error.
FileVersionInfo WindowsFileInfoSource::readVersionInfo(const std::string& path,
                                                       std::string_view extraKey) {
  FileVersionInfo info;
  const std::wstring file = toWide(path);
  // c_str() would end at an embedded zero and name a different file than the caller asked for.
  if (file.empty() || file.find(L'\0') != std::wstring::npos) return info;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (size == 0) return info;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data())) return info;

  // The first translation names the one string table; without one the file says nothing.
  struct Translation {
    WORD language;
    WORD codePage;
  };
  void* found = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &found, &length) ||
      found == nullptr || length < sizeof(Translation)) {
    return info;
  }
  // Copied out because `found` and `length` are used again by the next query. When the file lists
  // several translations, the rest are ignored.
  const Translation first = *static_cast<const Translation*>(found);

  // The root block "\" holds the binary version numbers. It is optional: without it `fixedInfo`
  // stays unset and the strings are still read.
  if (VerQueryValueW(block.data(), L"\\", &found, &length) && found != nullptr &&
      length >= sizeof(VS_FIXEDFILEINFO)) {
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(found);
    info.fixedInfo =
        FixedFileInfo{fixed->dwSignature,     fixed->dwStrucVersion,     fixed->dwFileVersionMS,
                      fixed->dwFileVersionLS, fixed->dwProductVersionMS, fixed->dwProductVersionLS,
                      fixed->dwFileFlagsMask, fixed->dwFileFlags,        fixed->dwFileOS,
                      fixed->dwFileType,      fixed->dwFileSubtype,      fixed->dwFileDateMS,
                      fixed->dwFileDateLS};
  }

  // The prefix takes 16 characters for "\StringFileInfo\", 8 hex digits, a "\" and the closing
  // zero: 26 of the 40. Language 0x0409 with code page 0x04b0 gives "\StringFileInfo\040904b0\",
  // to which each key is appended.
  wchar_t table[40];
  swprintf(table, sizeof table / sizeof table[0], L"\\StringFileInfo\\%04x%04x\\", first.language,
           first.codePage);
  const std::wstring prefix = table;
  const auto read = [&](const wchar_t* key) { return queryString(block, prefix + key); };
  info.companyName = read(L"CompanyName");
  info.fileDescription = read(L"FileDescription");
  info.fileVersion = read(L"FileVersion");
  info.internalName = read(L"InternalName");
  info.legalCopyright = read(L"LegalCopyright");
  info.legalTrademarks = read(L"LegalTrademarks");
  info.originalFileName = read(L"OriginalFilename");
  info.productName = read(L"ProductName");
  info.productVersion = read(L"ProductVersion");
  info.comments = read(L"Comments");
  // A "\" in the key would lead the query into another block, and a zero would cut it short; such
  // a key leaves `extraValue` as it was.
  if (!extraKey.empty() && extraKey.find_first_of(std::string_view("\\\0", 2)) == extraKey.npos) {
    info.extraValue = queryString(block, prefix + toWide(extraKey));
  }
  return info;
}

// Without SHGFI_USEFILEATTRIBUTES the shell examines the file itself, so a program can answer with
// its own icon. No icon handle is requested, hence nothing has to be destroyed. -1 stands for no
// answer.
std::int64_t WindowsFileInfoSource::iconIndexByPath(const std::string& path) {
  const std::wstring file = toWide(path);
  if (file.empty() || file.find(L'\0') != std::wstring::npos) return -1;
  ComScope com;
  SHFILEINFOW info{};
  if (SHGetFileInfoW(file.c_str(), 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON) ==
      0) {
    return -1;
  }
  return info.iIcon;
}

std::int64_t WindowsFileInfoSource::iconIndexByExtension(const std::string& extension) {
  if (!usableExtension(extension)) return -1;
  ComScope com;
  SHFILEINFOW info{};
  if (SHGetFileInfoW(probeName(extension).c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                     SHGFI_USEFILEATTRIBUTES | SHGFI_SYSICONINDEX | SHGFI_SMALLICON) == 0) {
    return -1;
  }
  return info.iIcon;
}

std::string WindowsFileInfoSource::iconName(std::int64_t) { return {}; }

std::optional<IconPixels> WindowsFileInfoSource::iconPixels(std::int64_t index) {
  // Checked before the cast to int below, which would otherwise change a large index into another
  // one.
  if (index < 0 || index > INT_MAX) return std::nullopt;
  ComScope com;
  const HIMAGELIST list = smallImageList();
  if (list == nullptr || index >= ImageList_GetImageCount(list)) return std::nullopt;
  // ImageList_GetIcon makes a new icon that must be destroyed here. GetIconInfo then makes copies
  // of its bitmaps, so the icon can go at once while `parts` stays usable until both bitmaps are
  // deleted at the end.
  const HICON icon = ImageList_GetIcon(list, static_cast<int>(index), ILD_NORMAL);
  if (icon == nullptr) return std::nullopt;
  ICONINFO parts{};
  const bool split = GetIconInfo(icon, &parts) != FALSE;
  DestroyIcon(icon);
  if (!split) return std::nullopt;

  std::optional<IconPixels> result;
  BITMAP shape{};
  // A black-and-white icon has no colour bitmap; it gives no picture.
  if (parts.hbmColor != nullptr && GetObjectW(parts.hbmColor, sizeof shape, &shape) != 0 &&
      shape.bmWidth > 0 && shape.bmHeight > 0) {
    const HDC dc = CreateCompatibleDC(nullptr);
    IconPixels pixels{shape.bmWidth, shape.bmHeight,
                      pixelsOf(dc, parts.hbmColor, shape.bmWidth, shape.bmHeight)};
    if (!pixels.argb.empty()) {
      bool hasAlpha = false;
      // One pixel with a nonzero top byte is enough to take the alpha channel as real; the pixels
      // are then passed on unchanged.
      for (const std::uint32_t pixel : pixels.argb) hasAlpha = hasAlpha || (pixel >> 24) != 0;
      // An icon without alpha is drawn where its mask is black.
      const auto mask = hasAlpha || parts.hbmMask == nullptr
                            ? std::vector<std::uint32_t>()
                            : pixelsOf(dc, parts.hbmMask, shape.bmWidth, shape.bmHeight);
      if (!hasAlpha) {
        for (std::size_t i = 0; i < pixels.argb.size(); ++i) {
          // The mask is read as 32-bit pixels too, and only its colour bits count: white
          // (0xFFFFFF) means transparent and becomes 0. Under a black mask pixel 0x00112233
          // becomes 0xFF112233. With no mask to consult, every pixel turns opaque.
          const bool transparent = !mask.empty() && (mask[i] & 0xFFFFFFu) != 0;
          pixels.argb[i] = transparent ? 0u : (pixels.argb[i] | 0xFF000000u);
        }
      }
      result = std::move(pixels);
    }
    DeleteDC(dc);
  }
  if (parts.hbmColor != nullptr) DeleteObject(parts.hbmColor);
  if (parts.hbmMask != nullptr) DeleteObject(parts.hbmMask);
  return result;
}

std::string WindowsFileInfoSource::typeName(const std::string& extension) {
  if (!usableExtension(extension)) return {};
  ComScope com;
  SHFILEINFOW info{};
  if (SHGetFileInfoW(probeName(extension).c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                     SHGFI_USEFILEATTRIBUTES | SHGFI_TYPENAME) == 0) {
    return {};
  }
  return toUtf8(std::wstring_view(info.szTypeName, wcsnlen(info.szTypeName, MAX_PATH)));
}

}  // namespace platform::windows
