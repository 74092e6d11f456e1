// SPDX-License-Identifier: MIT
#pragma once

// A reader of the version resource of PE images (Windows executables and libraries found on
// disk or run under Wine). It reads the image as data: nothing is loaded or run, and every
// offset and length in the file is checked against the bytes that are really there, so any
// file may be handed over, hostile ones included.
//
// The version information is read the way the tool reads it on Windows:
//  - the version resource is the one the platform's loader finds: type RT_VERSION, id 1 (an
//    image whose version resource has another name or id has none), and of its languages the
//    neutral one, else the user's, else the user's primary language with a neutral
//    sublanguage, else English (United States, 0x0409), else the first;
//  - the first entry (language, code page) of \VarFileInfo\Translation names the one string
//    table that is read, \StringFileInfo\LLLLCCCC\ (there is no fallback to other tables);
//  - without a translation table nothing is filled, not even the fixed file information;
//  - the ten strings of `FileVersionInfo` are read in their order, a missing one stays empty;
//  - the fixed file information comes from the root block, the extra key (when named) from the
//    same string table;
//  - a malformed block, or a length that leads astray, hides only what lies inside it: a
//    sibling that the lengths do not lead to is looked for at the 32-bit boundaries where
//    well-formed blocks start, as the platform reads on past a bad block.
// Block names are compared with ASCII letters folded, as Windows does: real files write the
// hexadecimal digits of a table name in either case.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_info_source.h"
#include "platform/posix/windows_language.h"

namespace platform::posix {

/// How many leading bytes of a file `looksLikePe` wants to decide: real images put their
/// "PE\0\0" signature well inside the first 4 KiB.
inline constexpr std::size_t kPeProbeSize = 4096;

/// True when `firstBytes` (the start of a file: `kPeProbeSize` bytes of it, or the whole file
/// when it is shorter) hold a DOS header whose e_lfanew points at a "PE\0\0" signature within
/// these bytes, or beyond a whole probe (and below 256 MiB, as the platform's loader allows):
/// then only the rest of the file can tell, and `readPeVersionInfoFromFile` follows e_lfanew
/// within the file's size. A quick filter only: the image may still turn out to be malformed,
/// or no image at all when a DOS program carries a large number at e_lfanew.
bool looksLikePe(std::string_view firstBytes);

/// The version information of the PE image whose complete file contents are `fileBytes`.
/// `extraKey`, when not empty, names one further string of the table to put in `extraValue`.
/// `userLanguage` (a LANGID) is the user's language for choosing among the languages of the
/// version resource. Pure: reads nothing but `fileBytes`.
///
/// Returns nullopt when the bytes are not a PE image (DOS header, "PE\0\0", COFF header, PE32 or
/// PE32+ optional header, section table all within the bytes) or the image has no version
/// resource that can be loaded: no RT_VERSION entry, no id 1 under it, a resource of size 0, or
/// one whose bytes do not lie in the file. Otherwise the record, filled as far as the resource
/// allows (possibly empty, e.g. without a translation table).
std::optional<platform::FileVersionInfo> readPeVersionInfo(
    std::string_view fileBytes, std::string_view extraKey,
    std::uint16_t userLanguage = kLanguageEnglishUs);

/// `readPeVersionInfo` on the file at `path`, by default in the language of the user's locale;
/// an empty record on any failure (missing, unreadable, not a regular file, not a PE image, no
/// version resource).
///
/// The file is not read whole: the reader fetches the headers, the resource directory entries
/// on its path and the version resource (at most 64 KiB, the most a version resource can
/// describe) by their offsets, so memory use stays small whatever the file's size. The file is
/// opened without blocking, so a FIFO or device under that name cannot stall the caller.
platform::FileVersionInfo readPeVersionInfoFromFile(const std::string& path,
                                                    std::string_view extraKey,
                                                    std::uint16_t userLanguage = userLanguageId());

}  // namespace platform::posix
